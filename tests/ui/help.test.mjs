// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's wording: every text in all three languages, numbers that agree
// with the English, platform variants and the English fallback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as help from '../../ui/help.js';
import { PARAMETERS } from './support/parameters.mjs';

const { HELP_DELAY_MS, helpTexts, playerTexts, exportTexts } = help;
const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const LANGUAGES = ['en', 'cs', 'es'];
const PLATFORMS = ['linux', 'mac', 'windows'];
const MINUS = '\u2212';

const PAGE_KEYS = [
  'learn', 'target', 'range', 'rangeUp', 'rangeDown', 'speed', 'tolerance', 'idleThreshold',
  'idleReturn', 'musicSensitivity', 'musicCalibration', 'lookahead', 'detectorWindow', 'kWeighting',
  'bloom', 'grid', 'ride', 'outputTrim', 'ceiling', 'limiter', 'mode', 'bypass', 'preset', 'uiMode',
  'manual', 'playerOpen', 'playerClose', 'playerRewind', 'playerPlay', 'playerPosition', 'playerLoop',
  'playerCompare', 'playerExport', 'history', 'meter',
];

// Numbers as written, normalised to the English form: Czech decimal commas
// and the typographic minus become "." and "-".
function numbersOf(text, language) {
  const pattern = language === 'cs' ? /[+\-\u2212]?\d+(?:,\d+)?/g : /[+\-\u2212]?\d+(?:\.\d+)?/g;
  return (text.match(pattern) ?? [])
    .map((number) => number.replace(MINUS, '-').replace(',', '.'))
    .sort();
}

// Leaves of a nested text set as [path, text] pairs.
function leaves(value, prefix = '') {
  return Object.entries(value).flatMap(([key, child]) =>
    typeof child === 'string' ? [[prefix + key, child]] : leaves(child, `${prefix}${key}.`));
}

test('the module exports exactly the four choosers and the help delay', () => {
  assert.deepEqual(Object.keys(help).sort(), ['HELP_DELAY_MS', 'exportTexts', 'helpTexts', 'panelTexts', 'playerTexts']);
  assert.equal(HELP_DELAY_MS, 600);
});

test('every language has a help entry for every key the page uses, and no other', () => {
  for (const language of LANGUAGES) {
    const set = helpTexts(language, 'linux');
    assert.deepEqual(Object.keys(set).sort(), [...PAGE_KEYS].sort(), language);
    for (const [key, entry] of Object.entries(set)) {
      assert.equal(typeof entry.title, 'string', `${language}.${key}.title`);
      assert.ok(entry.what.length > 0, `${language}.${key}.what is empty`);
      assert.equal(typeof entry.how, 'string', `${language}.${key}.how`);
    }
  }
});

test('every parameter of the layout has a help entry', () => {
  const set = helpTexts('en', 'linux');
  for (const { id } of PARAMETERS) assert.ok(set[id], `no help for ${id}`);
});

test('every element with help on the page has an entry', async () => {
  const page = await readFile(path.join(repository, 'ui/index.html'), 'utf8');
  const keys = new Set();
  // An element's key is its data-help, else its data-param.
  for (const tag of page.match(/<[a-z][^>]*\bdata-(?:help|param)="[^"]*"[^>]*>/g) ?? []) {
    const key = (tag.match(/\bdata-help="([^"]*)"/) ?? tag.match(/\bdata-param="([^"]*)"/))[1];
    keys.add(key);
  }
  assert.ok(keys.size > 0);
  for (const language of LANGUAGES) {
    const set = helpTexts(language, 'linux');
    for (const key of keys) assert.ok(set[key], `${language} has no help for "${key}"`);
  }
});

// The player bar's words as they appear on it (a label, or an icon button's accessible name).
function playerLabels(language) {
  const words = playerTexts(language);
  const bare = (text) => text.replace('\u2026', '');
  return {
    playerOpen: bare(words.open), playerClose: words.close, playerRewind: words.rewind, playerPlay: words.play,
    playerPosition: words.position, playerLoop: words.loop, playerCompare: `${words.original} / ${words.tolvane}`,
    playerExport: bare(words.export),
  };
}

test('titles stay English, except the joining word of the meter and the player\'s translated labels', () => {
  const english = helpTexts('en', 'linux');
  const expectedMeter = { en: 'Gain and Out', cs: 'Gain a Out', es: 'Gain y Out' };
  for (const language of LANGUAGES) {
    const set = helpTexts(language, 'linux');
    const player = playerLabels(language);
    for (const key of PAGE_KEYS) {
      const expected = key === 'meter' ? expectedMeter[language] : player[key] ?? english[key].title;
      assert.equal(set[key].title, expected, `${language}.${key}`);
    }
  }
});

test('translations carry the same numbers as the English, Czech with decimal commas', () => {
  for (const platform of ['linux', 'windows']) {
    const english = helpTexts('en', platform);
    for (const language of ['cs', 'es']) {
      const set = helpTexts(language, platform);
      for (const key of PAGE_KEYS) {
        for (const field of ['what', 'how']) {
          assert.deepEqual(numbersOf(set[key][field], language), numbersOf(english[key][field], 'en'),
            `${language}.${key}.${field} on ${platform}: "${set[key][field]}"`);
          // An empty English "how" stays empty, so no empty paragraph differs.
          assert.equal(set[key][field] === '', english[key][field] === '', `${language}.${key}.${field}`);
        }
      }
    }
  }
  for (const [name, text] of leaves(helpTexts('cs', 'linux'))) {
    assert.doesNotMatch(text, /\d\.\d/, `cs.${name} has a decimal point`);
  }
});

test('the Czech ceiling text writes the minus as U+2212', () => {
  const how = helpTexts('cs', 'linux').ceiling.how;
  assert.ok(how.includes(`${MINUS}1 dBFS`), how);
  assert.doesNotMatch(how, /-\d/);
  assert.ok(helpTexts('en', 'linux').ceiling.how.includes('-1 dBFS'));
});

test('Spanish is Latin American and informal; Czech says "ty"', () => {
  const spanish = leaves(helpTexts('es', 'linux')).map(([, text]) => text).join(' ');
  assert.match(spanish, /computadora/);
  assert.doesNotMatch(spanish, /\b(ordenador|usted|vosotros)\b/i);
  const czech = leaves(helpTexts('cs', 'linux')).map(([, text]) => text).join(' ');
  // Formal imperatives end in -te/-ete/-jte; the informal ones do not.
  assert.doesNotMatch(czech, /\b(Nastavte|Použijte|Nechte|Stiskněte|Zkuste|Klikněte|Vyberte|Snižte|Zvyšte|Začněte)\b/);
  assert.match(czech, /\b(Nastav|Použij|Nech|Stiskni|Zkus|Klikni)\b/);
});

test('only Windows drops the drag sentence from the Open card', () => {
  for (const language of LANGUAGES) {
    const windows = helpTexts(language, 'windows').playerOpen.how;
    for (const platform of ['linux', 'mac', undefined]) {
      const how = helpTexts(language, platform).playerOpen.how;
      assert.ok(how.startsWith(windows.replace(/\.$/, '')), `${language} ${platform}: ${how}`);
      assert.ok(how.length > windows.length, `${language} ${platform} lacks the drag sentence`);
    }
    for (const key of PAGE_KEYS) {
      if (key === 'playerOpen') continue;
      assert.equal(helpTexts(language, 'windows')[key].how, helpTexts(language, 'linux')[key].how);
    }
  }
});

test('as an LV2 the Ride card says where the ride is recorded, and only the Ride card changes', () => {
  for (const language of LANGUAGES) {
    const lv2 = helpTexts(language, 'linux', 'lv2');
    const vst3 = helpTexts(language, 'linux', 'vst3');
    assert.match(lv2.ride.how, /VST3/, language);
    assert.notEqual(lv2.ride.how, vst3.ride.how, language);
    for (const key of PAGE_KEYS) {
      if (key !== 'ride') assert.equal(lv2[key].how, vst3[key].how, `${language} ${key}`);
    }
  }
});

test('the player and export sets have the same keys in every language', () => {
  for (const [chooser, name] of [[(l) => playerTexts(l), 'player'], [(l) => exportTexts(l, 'linux'), 'export']]) {
    const englishKeys = leaves(chooser('en')).map(([key]) => key).sort();
    assert.ok(englishKeys.includes('errors.unknown'), name);
    for (const language of ['cs', 'es']) {
      const set = leaves(chooser(language));
      assert.deepEqual(set.map(([key]) => key).sort(), englishKeys, `${name} ${language}`);
      for (const [key, text] of set) assert.ok(text.length > 0, `${name} ${language}.${key} is empty`);
    }
  }
});

test('the export intros name the file in every language', () => {
  for (const language of LANGUAGES) {
    const set = exportTexts(language, 'linux');
    assert.ok(set.introRunning.includes('{name}'), language);
    assert.ok(set.introDone.includes('{name}'), language);
  }
});

test('the export panel errors cover every key the plug-in sends', () => {
  const keys = ['inputUnreadable', 'unsupportedChannels', 'sameFile', 'outputUnwritable', 'writeFailed', 'unknown'];
  for (const language of LANGUAGES) {
    assert.deepEqual(Object.keys(exportTexts(language, 'linux').errors).sort(), [...keys].sort(), language);
    assert.deepEqual(Object.keys(playerTexts(language).errors).sort(),
      ['inputUnreadable', 'unknown', 'unsupportedChannels'], language);
  }
});

test('the reveal button names the platform\'s file manager', () => {
  const expected = {
    linux: { en: 'Show in folder', cs: 'Ukázat ve složce', es: 'Mostrar en la carpeta' },
    windows: { en: 'Show in Explorer', cs: 'Ukázat v Průzkumníku', es: 'Mostrar en el Explorador' },
    mac: { en: 'Show in Finder', cs: 'Ukázat ve Finderu', es: 'Mostrar en Finder' },
  };
  for (const platform of PLATFORMS) {
    for (const language of LANGUAGES) {
      assert.equal(exportTexts(language, platform).reveal, expected[platform][language], `${language} ${platform}`);
    }
  }
  for (const language of LANGUAGES) {
    assert.doesNotMatch(exportTexts(language, 'linux').reveal, /Finder/);
  }
});

test('a language without its own texts gets English', () => {
  for (const code of ['de', 'en-GB', 'CS', '', undefined, null, 'constructor', '__proto__', 'toString']) {
    assert.deepEqual(helpTexts(code, 'linux'), helpTexts('en', 'linux'), String(code));
    assert.deepEqual(playerTexts(code), playerTexts('en'), String(code));
    assert.deepEqual(exportTexts(code, 'linux'), exportTexts('en', 'linux'), String(code));
  }
  assert.equal(helpTexts('de', 'linux').speed.title, 'Speed');
  assert.equal(playerTexts('de').play, 'Play');
});

test('the sets cannot be changed by the page', () => {
  const set = helpTexts('en', 'linux');
  assert.throws(() => { set.speed.what = 'x'; }, TypeError);
  assert.throws(() => { playerTexts('en').errors.unknown = 'x'; }, TypeError);
  assert.throws(() => { exportTexts('en', 'linux').reveal = 'x'; }, TypeError);
  assert.notEqual(helpTexts('en', 'linux').speed.what, 'x');
});
