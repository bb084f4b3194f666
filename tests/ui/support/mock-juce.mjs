// SPDX-License-Identifier: AGPL-3.0-or-later
// A stand-in for the plug-in behind the page: it speaks the protocol of JUCE's
// front-end module (window.__JUCE__.postMessage out, backend.emitByBackend in),
// answers native functions, plays the parameter attachments behind the relays
// and records everything the page sends.
import { FACTORY_PRESETS, PARAMETERS } from './parameters.mjs';

export const NATIVE_FUNCTIONS = [
  'uiReady', 'learnTarget', 'cancelLearn', 'getUiState', 'setUiMode', 'selectPreset',
  'openManual', 'openFile', 'closeFile', 'play', 'pause', 'seek', 'setLoop',
  'exportFile', 'cancelRender', 'closeRender', 'revealRenderedFile',
];

export const PRESET_NAMES = FACTORY_PRESETS.map((preset) => preset.name);

export const UI_STATE = {
  uiMode: 'simple',
  language: 'en',
  presets: PRESET_NAMES,
  preset: 1,
  standalone: false,
  version: '1.2.0',
  platform: 'linux',
};

// Runs in the page before any of its scripts. Must be self-contained.
function installBackend(config) {
  const parameters = new Map(config.parameters.map((entry) => [entry.id, { ...entry }]));
  const relayPrefixes = { slider: '__juce__slider', toggle: '__juce__toggle', combo: '__juce__comboBox' };
  // The editor registers the relays of each kind in the parameters' order.
  const relayNames = (kind) => config.parameters.filter((entry) => entry.kind === kind).map((entry) => entry.id);
  let sequence = 0;
  let backend;
  const mock = {
    ready: false,
    calls: [],          // native function invocations
    relayEvents: [],    // everything the page sent to a relay
    subscriptions: [],  // backend.addEventListener calls
    pending: [],        // invocations the test answers itself
    manual: new Set(config.manual),
    uiState: config.uiState,
  };

  const later = (fn) => Promise.resolve().then(fn);
  const deliver = (eventId, payload) => backend.emitByBackend(eventId, JSON.stringify(payload));

  function relayValue(entry) {
    if (entry.kind === 'toggle') return Boolean(entry.value);
    if (entry.kind === 'combo') return entry.value / (entry.choices.length - 1);
    return entry.value;
  }

  function sendValue(entry) {
    deliver(relayPrefixes[entry.kind] + entry.id, { eventType: 'valueChanged', value: relayValue(entry) });
  }

  function sendProperties(entry) {
    const properties = { eventType: 'propertiesChanged', name: entry.name, parameterIndex: entry.parameterIndex };
    if (entry.kind === 'slider') {
      Object.assign(properties, {
        start: entry.start, end: entry.end, skew: entry.skew, label: entry.label,
        numSteps: 0x7fffffff, interval: 0,
      });
    }
    if (entry.kind === 'combo') properties.choices = entry.choices;
    deliver(relayPrefixes[entry.kind] + entry.id, properties);
  }

  // The attachment's part: store what the page set and echo it, as a parameter
  // change comes back to its relay; an unchanged value is not echoed.
  function relayChanged(entry, value) {
    let next = value;
    if (entry.kind === 'toggle') next = value ? 1 : 0;
    if (entry.kind === 'combo') next = Math.round(value * (entry.choices.length - 1));
    if (entry.kind === 'slider') next = Math.fround(value);
    if (Math.abs(next - entry.value) < 1e-6) return;
    entry.value = next;
    later(() => sendValue(entry));
  }

  function answer(name, params) {
    if (name in config.answers) return config.answers[name];
    if (name === 'getUiState') return mock.uiState;
    if (name === 'setUiMode') {
      if (params.length > 0) mock.uiState = { ...mock.uiState, uiMode: params[0] === 'advanced' ? 'advanced' : 'simple' };
      return mock.uiState;
    }
    if (name === 'selectPreset') {
      if (params.length > 0) mock.uiState = { ...mock.uiState, preset: Number(params[0]) };
      return mock.uiState;
    }
    if (name === 'openFile' || name === 'exportFile') return 'choosing';
    return null;
  }

  function complete(call, result) {
    later(() => deliver('__juce__complete', { promiseId: call.resultId, result }));
  }

  function receive(message) {
    const { eventId, payload } = JSON.parse(message);
    if (eventId === '__juce__invoke') {
      const call = { seq: sequence++, name: payload.name, params: payload.params, resultId: payload.resultId };
      mock.calls.push(call);
      if (call.name === 'uiReady') {
        mock.ready = true;
        mock.subscribedAtReady = mock.subscriptions.map((entry) => entry.eventId);
      }
      if (mock.manual.has(call.name)) mock.pending.push(call);
      else complete(call, answer(call.name, call.params));
      return;
    }
    const kind = Object.keys(relayPrefixes).find((key) => eventId.startsWith(relayPrefixes[key]));
    const entry = kind && parameters.get(eventId.slice(relayPrefixes[kind].length));
    if (!entry) throw new Error(`unknown event ${eventId}`);
    mock.relayEvents.push({ seq: sequence++, relay: entry.id, eventType: payload.eventType, value: payload.value });
    if (payload.eventType === 'requestInitialUpdate') {
      later(() => { sendProperties(entry); sendValue(entry); });
    } else if (payload.eventType === 'valueChanged') {
      relayChanged(entry, payload.value);
    }
  }

  // The test's handle.
  Object.assign(mock, {
    emit(eventId, payload) {
      // The plug-in sends nothing before uiReady; a test that tries is wrong.
      if (!mock.ready) throw new Error(`"${eventId}" emitted before uiReady`);
      deliver(eventId, payload);
    },
    complete(name, result) {
      const index = mock.pending.findIndex((call) => call.name === name);
      if (index < 0) throw new Error(`no pending call of ${name}`);
      const [call] = mock.pending.splice(index, 1);
      deliver('__juce__complete', { promiseId: call.resultId, result });
    },
    // The plug-in changing a parameter (automation, preset, its own ride).
    setParameter(id, plain) {
      const entry = parameters.get(id);
      entry.value = entry.kind === 'toggle' ? (plain ? 1 : 0) : plain;
      sendValue(entry);
    },
    parameterValue(id) {
      const entry = parameters.get(id);
      return entry.kind === 'toggle' ? Boolean(entry.value) : entry.value;
    },
  });
  window.__tolvaneMock = mock;

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ['linux'],
      __juce__functions: config.functions,
      __juce__registeredGlobalEventIds: ['__juce__invoke'],
      __juce__sliders: relayNames('slider'),
      __juce__toggles: relayNames('toggle'),
      __juce__comboBoxes: relayNames('combo'),
    },
    postMessage: receive,
  };
  // The front-end module creates the backend object; wrap it as it arrives so
  // that subscriptions are seen in order.
  Object.defineProperty(window.__JUCE__, 'backend', {
    configurable: true,
    get: () => backend,
    set(value) {
      backend = value;
      const add = value.addEventListener.bind(value);
      value.addEventListener = (eventId, fn) => {
        mock.subscriptions.push({ seq: sequence++, eventId });
        return add(eventId, fn);
      };
    },
  });
}


// The plug-in behind a page address: options.values (id -> plain start value),
// options.uiState (the record, null for "answers nothing"), options.answers
// (name -> fixed result), options.manual (names the test completes itself with
// complete()). The configuration travels in the address, so that one page can
// be loaded again and again with a different plug-in behind it.
export function mockAddress(baseUrl, options = {}) {
  const config = {
    parameters: PARAMETERS.map((entry) => ({
      ...entry,
      value: Number(options.values?.[entry.id] ?? entry.defaultValue),
    })),
    functions: NATIVE_FUNCTIONS,
    uiState: options.uiState === undefined ? UI_STATE : options.uiState,
    answers: options.answers ?? {},
    manual: options.manual ?? [],
  };
  return `${baseUrl}?mock=${encodeURIComponent(JSON.stringify(config))}`;
}

// Once per page, before its first load from a mockAddress().
export async function installMockJuce(page) {
  await page.addInitScript({
    content: `{
      const config = new URLSearchParams(location.search).get('mock');
      if (config !== null) (${installBackend})(JSON.parse(config));
    }`,
  });
  return new MockHandle(page);
}

// Node-side conveniences over window.__tolvaneMock.
export class MockHandle {
  constructor(page) {
    this.page = page;
  }

  emit(eventId, payload) {
    return this.page.evaluate(([id, data]) => window.__tolvaneMock.emit(id, data), [eventId, payload]);
  }

  // Several events in one round trip, in order.
  emitAll(events) {
    return this.page.evaluate((list) => {
      for (const [id, data] of list) window.__tolvaneMock.emit(id, data);
    }, events);
  }

  complete(name, result) {
    return this.page.evaluate(([n, r]) => window.__tolvaneMock.complete(n, r), [name, result]);
  }

  setParameter(id, plain) {
    return this.page.evaluate(([i, v]) => window.__tolvaneMock.setParameter(i, v), [id, plain]);
  }

  parameterValue(id) {
    return this.page.evaluate((i) => window.__tolvaneMock.parameterValue(i), id);
  }

  calls(name) {
    return this.page.evaluate((n) => window.__tolvaneMock.calls
      .filter((call) => n === undefined || call.name === n)
      .map(({ seq, name: callName, params }) => ({ seq, name: callName, params })), name);
  }

  relayEvents(relay) {
    return this.page.evaluate((r) => window.__tolvaneMock.relayEvents
      .filter((event) => r === undefined || event.relay === r), relay);
  }

  subscriptions() {
    return this.page.evaluate(() => window.__tolvaneMock.subscriptions);
  }

  clearRecords() {
    return this.page.evaluate(() => {
      window.__tolvaneMock.calls.length = 0;
      window.__tolvaneMock.relayEvents.length = 0;
    });
  }
}
