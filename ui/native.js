// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's native functions, by the names of the protocol, and the events' payloads under
// those names: the protocol's short keys are what travels, never what the page's code reads.
import { getNativeFunction } from './juce/index.js';
import { NATIVE } from './protocol.js';

export const native = Object.fromEntries(Object.entries(NATIVE).map(([name, key]) => [name, getNativeFunction(key)]));

// A payload's fields under the names of one group of the protocol; anything else stays as it is.
export function byName(group, payload) {
  if (payload === null || typeof payload !== 'object') return payload;
  return Object.fromEntries(Object.entries(group).filter(([, key]) => key in payload).map(([name, key]) => [name, payload[key]]));
}
