// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's parameters and factory presets as the build describes them
// (tolvane-describe, the same text the plug-in serves as parameters.json), in
// the shapes the page tests use: ranges, skew centres and defaults in plain
// units, in the plug-in's order.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// ctest names the build's folder; by hand, the release build's.
const descriptions = process.env.TOLVANE_DESCRIPTIONS ?? path.join(repository, 'build/descriptions');

function readDescriptionText(name) {
  const file = path.join(descriptions, name);
  try {
    return readFileSync(file, 'utf8');
  } catch (error) {
    throw new Error(`${file}: ${error.message} (build first: scripts/build.sh release)`);
  }
}

// protocol.js as the build wrote it (tolvane-describe protocol).
export const protocolModule = () => readDescriptionText('protocol.js');

function readDescription(name) {
  const text = readDescriptionText(name);
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`${path.join(descriptions, name)}: ${error.message}`);
  }
}

// What the page's relays call each kind.
const RELAY_KIND = { number: 'slider', toggle: 'toggle', choice: 'combo' };

// The framework's rule: the skew that puts the centre in the middle of the range.
const skewFor = ({ min, max, centre }) =>
  centre === undefined ? 1 : Math.log(0.5) / Math.log((centre - min) / (max - min));

export const DESCRIBED_PARAMETERS = readDescription('parameters.json');

export const PARAMETERS = DESCRIBED_PARAMETERS.map((entry, parameterIndex) => ({
  id: entry.id,
  kind: RELAY_KIND[entry.kind],
  name: entry.name,
  ...(entry.kind === 'number' && {
    start: entry.min, end: entry.max, centre: entry.centre, label: entry.unit,
  }),
  ...(entry.kind === 'choice' && { choices: entry.choices }),
  defaultValue: entry.kind === 'toggle' ? entry.default > 0.5 : entry.default,
  parameterIndex,
  skew: skewFor(entry),
}));

// [{ name, values: { id: plain value } }] in program order.
export const FACTORY_PRESETS = readDescription('presets.json');

export function parameter(id) {
  const found = PARAMETERS.find((entry) => entry.id === id);
  if (!found) throw new Error(`no parameter ${id}`);
  return found;
}

export function toNormalised(id, plain) {
  const entry = parameter(id);
  if (entry.kind === 'toggle') return plain ? 1 : 0;
  if (entry.kind === 'combo') return plain / (entry.choices.length - 1);
  return ((plain - entry.start) / (entry.end - entry.start)) ** entry.skew;
}

export function toPlain(id, normalised) {
  const entry = parameter(id);
  return normalised ** (1 / entry.skew) * (entry.end - entry.start) + entry.start;
}

// What the plug-in serves as "defaults.json": id -> normalised default.
export function defaultsJson() {
  const defaults = Object.fromEntries(
    PARAMETERS.map((entry) => [entry.id, toNormalised(entry.id, entry.defaultValue)]),
  );
  return JSON.stringify(defaults, null, 2);
}
