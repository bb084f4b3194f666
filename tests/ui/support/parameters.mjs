// The plug-in's twenty parameters as the page sees them through the relays:
// ranges, skew centres and defaults in plain units, in the plug-in's order.
const slider = (id, name, start, end, defaultValue, label, centre) =>
  ({ id, kind: 'slider', name, start, end, centre, defaultValue, label });

export const PARAMETERS = [
  slider('target', 'Target', -40, 0, -18, 'dBFS', -18),
  slider('rangeUp', 'Range Up', 0, 12, 6, 'dB'),
  slider('rangeDown', 'Range Down', 0, 12, 6, 'dB'),
  slider('speed', 'Speed', 1, 50, 40, 'dB/s', 10),
  slider('tolerance', 'Tolerance', 0, 3, 0, 'dB', 1),
  slider('idleThreshold', 'Idle Threshold', -80, -20, -50, 'dBFS'),
  slider('idleReturn', 'Idle Return', 0, 10, 0, 's', 3),
  slider('lookahead', 'Lookahead', 0, 100, 100, 'ms', 20),
  slider('detectorWindow', 'Detector', 20, 500, 50, 'ms', 100),
  { id: 'kWeighting', kind: 'toggle', name: 'K-Weighting', defaultValue: true },
  slider('musicSensitivity', 'Music Sensitivity', 0, 1, 0, ''),
  slider('musicCalibration', 'Music Calibration', -40, 0, -18, 'dBFS', -18),
  { id: 'mode', kind: 'combo', name: 'Mode', choices: ['Ride', 'Read'], defaultValue: 0 },
  slider('ride', 'Ride', -12, 12, 0, 'dB'),
  slider('bloom', 'Bloom', 0, 100, 0, '%'),
  slider('grid', 'Grid', 0, 100, 0, '%'),
  slider('outputTrim', 'Output', -12, 12, 0, 'dB'),
  slider('ceiling', 'Ceiling', -12, 0, -1, 'dBFS', -3),
  { id: 'limiter', kind: 'toggle', name: 'Limiter', defaultValue: true },
  { id: 'bypass', kind: 'toggle', name: 'Bypass', defaultValue: false },
].map((parameter, parameterIndex) => ({
  ...parameter,
  parameterIndex,
  // The framework's rule: the skew that puts the centre in the middle of the range.
  skew: parameter.centre === undefined
    ? 1
    : Math.log(0.5) / Math.log((parameter.centre - parameter.start) / (parameter.end - parameter.start)),
}));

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
