// SPDX-License-Identifier: AGPL-3.0-or-later
// The user manual as the plug-in writes it out: built from the template by the
// font generator, opened from a file, in a real browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { launchBrowser } from './support/browser.mjs';
import { DESCRIBED_PARAMETERS, FACTORY_PRESETS } from './support/parameters.mjs';
import { helpTexts } from '../../ui/help.js';

const run = promisify(execFile);
const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const template = path.join(repository, 'ui/manual.html');
const fontsFolder = path.join(repository, 'ui/fonts');
const generator = path.join(repository, 'scripts/embed-manual-fonts.mjs');
const screenshots = path.join(repository, 'build/ui-screenshots');
const LANGUAGES = ['en', 'cs', 'es'];
const FONT_FILES = [
  'instrument-sans-latin.woff2', 'instrument-sans-latin-ext.woff2',
  'ibm-plex-mono-400-latin.woff2', 'ibm-plex-mono-400-latin-ext.woff2',
  'ibm-plex-mono-500-latin.woff2', 'ibm-plex-mono-500-latin-ext.woff2',
];
const AUTO = 'data-default-lang="auto"';

let workFolder;
let builtManual;
let browser;

async function generate(templatePath, fonts, output) {
  try {
    const { stdout, stderr } = await run(process.execPath, [generator, templatePath, fonts, output]);
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

// The plug-in fills in its language by replacing the first occurrence of the
// attribute text; the tests write such a copy the same way.
async function manualFor(defaultLanguage) {
  const file = path.join(workFolder, `manual-${defaultLanguage}.html`);
  const text = builtManual.replace(AUTO, `data-default-lang="${defaultLanguage}"`);
  await writeFile(file, text);
  return pathToFileURL(file).href;
}

async function autoManual() {
  return manualFor('auto');
}

// A fresh page in a context of its own; collects page errors.
async function openPage(url, contextOptions = {}, initScript = null, initArgument = undefined) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...contextOptions });
  if (initScript) await context.addInitScript(initScript, initArgument);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url);
  return { context, page, errors };
}

function shownLanguage(page) {
  return page.evaluate(() => {
    const visible = [...document.querySelectorAll('.wrap')]
      .filter((wrap) => getComputedStyle(wrap).display !== 'none')
      .map((wrap) => wrap.lang);
    const pressed = [...document.querySelectorAll('.lang-switch button[aria-pressed="true"]')]
      .map((button) => button.dataset.lang);
    return { dataLang: document.documentElement.dataset.lang, lang: document.documentElement.lang, visible, pressed };
  });
}

async function assertShows(page, language) {
  assert.deepEqual(await shownLanguage(page), { dataLang: language, lang: language, visible: [language], pressed: [language] });
}

function preferLanguages(languages) {
  Object.defineProperty(Navigator.prototype, 'languages', { get: () => languages, configurable: true });
  Object.defineProperty(Navigator.prototype, 'language', { get: () => languages[0], configurable: true });
}

function blockStorage() {
  const refuse = () => { throw new DOMException('The operation is insecure.', 'SecurityError'); };
  Object.defineProperty(window, 'localStorage', { get: refuse, configurable: true });
}

before(async () => {
  workFolder = await mkdtemp(path.join(tmpdir(), 'tolvane-manual-'));
  const output = path.join(workFolder, 'built', 'manual.html');
  const result = await generate(template, fontsFolder, output);
  assert.equal(result.code, 0, result.stderr);
  builtManual = await readFile(output, 'utf8');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (workFolder) await rm(workFolder, { recursive: true, force: true });
});

// ---------------------------------------------------------------- generator

test('the generator replaces every placeholder with the font file as a data address', async () => {
  assert.ok(!builtManual.includes('{{font-data:'));
  const template_ = await readFile(template, 'utf8');
  const placeholders = [...template_.matchAll(/\{\{font-data:([^}]*)\}\}/g)].map((match) => match[1]);
  assert.deepEqual([...new Set(placeholders)].sort(), [...FONT_FILES].sort());
  for (const name of FONT_FILES) {
    const bytes = await readFile(path.join(fontsFolder, name));
    assert.ok(builtManual.includes(`url("data:font/woff2;base64,${bytes.toString('base64')}")`), name);
  }
  // Nothing but the fonts changed.
  const withoutFonts = builtManual.replace(/data:font\/woff2;base64,[A-Za-z0-9+/=]+/g, 'FONT');
  assert.equal(withoutFonts, template_.replace(/\{\{font-data:[^}]*\}\}/g, 'FONT'));
});

test('a missing font fails clearly and leaves no file behind', async () => {
  const fonts = path.join(workFolder, 'fonts-missing-one');
  await mkdir(fonts);
  for (const name of FONT_FILES.slice(1)) {
    await writeFile(path.join(fonts, name), await readFile(path.join(fontsFolder, name)));
  }
  const outputFolder = path.join(workFolder, 'out-missing');
  await mkdir(outputFolder);
  const output = path.join(outputFolder, 'manual.html');
  await writeFile(output, 'previous manual');
  const result = await generate(template, fonts, output);
  assert.equal(result.code, 1);
  assert.match(result.stderr, new RegExp(`missing font .*${FONT_FILES[0].replace(/\./g, '\\.')}`));
  assert.equal(await readFile(output, 'utf8'), 'previous manual');
  assert.deepEqual(await readdir(outputFolder), ['manual.html']);
});

test('the generator refuses a wrong command line, a template without placeholders and a file that is not a font', async () => {
  const usage = await run(process.execPath, [generator, template]).catch((error) => error);
  assert.equal(usage.code, 2);
  assert.match(usage.stderr, /usage: node scripts\/embed-manual-fonts\.mjs <template manual\.html> <fonts folder> <output manual\.html>/);

  const plain = path.join(workFolder, 'plain.html');
  await writeFile(plain, '<!DOCTYPE html><title>x</title>');
  const noPlaceholder = await generate(plain, fontsFolder, path.join(workFolder, 'plain-out.html'));
  assert.equal(noPlaceholder.code, 1);
  assert.match(noPlaceholder.stderr, /no \{\{font-data:NAME\.woff2\}\} placeholder/);

  const fakeFonts = path.join(workFolder, 'fake-fonts');
  await mkdir(fakeFonts);
  await writeFile(path.join(fakeFonts, 'a.woff2'), 'not a font');
  const fakeTemplate = path.join(workFolder, 'fake.html');
  await writeFile(fakeTemplate, 'url("{{font-data:a.woff2}}") url("{{font-data:../a.woff2}}")');
  const fake = await generate(fakeTemplate, fakeFonts, path.join(workFolder, 'fake-out.html'));
  assert.equal(fake.code, 1);
  assert.match(fake.stderr, /not a WOFF2 font/);
});

test('the plug-in\'s language attribute appears once, on the root element', () => {
  assert.equal(builtManual.split(AUTO).length, 2);
  assert.match(builtManual, new RegExp(`^<!DOCTYPE html>\\s*<html class="manual" lang="en" data-lang="en" ${AUTO}>`));
});

// ---------------------------------------------------------------- language

test('with no stored choice the manual shows the plug-in\'s language', async () => {
  for (const language of LANGUAGES) {
    const { context, page, errors } = await openPage(await manualFor(language), { locale: 'de-DE' });
    await assertShows(page, language);
    assert.equal(await page.title(), 'Tolvane Manual');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the reader\'s stored choice wins over the plug-in\'s language', async () => {
  const { context, page } = await openPage(await manualFor('cs'));
  await assertShows(page, 'cs');
  await page.click('#lang-en');
  await assertShows(page, 'en');
  assert.equal(await page.evaluate(() => localStorage.getItem('tolvane-manual-lang')), 'en');
  await page.reload();
  await assertShows(page, 'en');
  // Opening the manual again later, written out in Spanish.
  await page.goto(await manualFor('es'));
  await assertShows(page, 'en');
  await context.close();
});

test('a stored value that is not a language is ignored', async () => {
  const { context, page } = await openPage(await manualFor('es'), {},
    () => localStorage.setItem('tolvane-manual-lang', 'de'));
  await assertShows(page, 'es');
  await context.close();
});

test('with "auto", a browser preferring German then Spanish shows Spanish', async () => {
  const { context, page, errors } = await openPage(await autoManual(), { locale: 'de-DE' }, preferLanguages, ['de-DE', 'es-419']);
  assert.deepEqual(await page.evaluate(() => [...navigator.languages]), ['de-DE', 'es-419']);
  await assertShows(page, 'es');
  assert.deepEqual(errors, []);
  await context.close();
});

test('with "auto", the first Czech or Spanish browser language wins, else English', async () => {
  const cases = [[['cs-CZ'], 'cs'], [['en-GB', 'CS'], 'cs'], [['de-DE', 'en-US'], 'en'], [['pt-BR'], 'en'], [[], 'en']];
  const context = await browser.newContext();
  const url = await autoManual();
  for (const [languages, expected] of cases) {
    const page = await context.newPage();
    await page.addInitScript(preferLanguages, languages);
    await page.goto(url);
    await assertShows(page, expected);
    await page.close();
  }
  await context.close();
});

test('with storage blocked the manual still opens and switches languages', async () => {
  const { context, page, errors } = await openPage(await manualFor('cs'), {}, blockStorage);
  assert.equal(await page.evaluate(() => { try { localStorage.length; return 'open'; } catch { return 'blocked'; } }), 'blocked');
  await assertShows(page, 'cs');
  await page.click('#lang-es');
  await assertShows(page, 'es');
  await page.click('#lang-en');
  await assertShows(page, 'en');
  await page.reload();
  await assertShows(page, 'cs');
  assert.deepEqual(errors, []);
  await context.close();
});

// ---------------------------------------------------------------- offline

test('the manual renders with its own fonts with the network off', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.setOffline(true);
  const leaving = [];
  await context.route(/^(?!file:|data:)/, (route) => {
    leaving.push(route.request().url());
    return route.abort();
  });
  const requested = [];
  context.on('request', (request) => requested.push(request.url()));
  const page = await context.newPage();
  const url = await manualFor('cs');
  await page.goto(url);
  const fonts = await page.evaluate(async () => {
    await Promise.all([...document.fonts].map((face) => face.load().catch(() => null)));
    await document.fonts.ready;
    return {
      faces: [...document.fonts].map((face) => `${face.family} ${face.weight} ${face.status}`).sort(),
      sansCzech: document.fonts.check('16px "Instrument Sans"', 'Přehrát žluťoučký'),
      monoCzech: document.fonts.check('500 12px "IBM Plex Mono"', '−40 až 0 dBFS'),
    };
  });
  assert.deepEqual(fonts.faces, [
    'IBM Plex Mono 400 loaded', 'IBM Plex Mono 400 loaded', 'IBM Plex Mono 500 loaded', 'IBM Plex Mono 500 loaded',
    'Instrument Sans 400 600 loaded', 'Instrument Sans 400 600 loaded',
  ]);
  assert.ok(fonts.sansCzech && fonts.monoCzech);
  assert.deepEqual(leaving, []);
  for (const address of requested) {
    assert.ok(address === url || address.startsWith('data:'), `request left the file: ${address.slice(0, 80)}`);
  }
  // The text is drawn in the embedded face, not a fallback.
  const family = await page.evaluate(() => getComputedStyle(document.querySelector('[lang="cs"] p')).fontFamily);
  assert.match(family, /^"Instrument Sans"/);
  await context.close();
});

// ---------------------------------------------------------------- content

let marksPromise = null;

// Read once: the manual's machine-readable marks, per language block.
function marksByLanguage() {
  marksPromise ??= readMarks();
  return marksPromise;
}

async function readMarks() {
  const { context, page } = await openPage(await autoManual());
  const marks = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.wrap')].map((wrap) => [
    wrap.lang,
    {
      parameters: [...wrap.querySelectorAll('[data-param]')].map((element) => ({
        ids: element.dataset.param.split(' '),
        meta: element.classList.contains('param-meta'),
        min: element.dataset.min, max: element.dataset.max, defaultValue: element.dataset.default,
        unit: element.dataset.unit, choices: element.dataset.choices,
        text: element.textContent,
        title: element.classList.contains('param-meta') ? element.parentElement.firstChild.textContent.trim() : null,
      })),
      presets: [...wrap.querySelectorAll('tr[data-preset]')].map((row) => ({
        name: row.dataset.preset, up: row.dataset.rangeUp, down: row.dataset.rangeDown,
        cells: [...row.cells].map((cell) => cell.textContent),
      })),
      latency: [...wrap.querySelectorAll('[data-latency-rate]')].map((element) => ({
        rate: Number(element.dataset.latencyRate), lookahead: Number(element.dataset.lookahead), text: element.textContent,
      })),
      sections: [...wrap.querySelectorAll('main > section')].map((section) => section.id),
    },
  ])));
  await context.close();
  return marks;
}

function numbersIn(text, language) {
  const pattern = language === 'cs' ? /[+\-\u2212]?\d+(?:,\d+)?/g : /[+\-\u2212]?\d+(?:\.\d+)?/g;
  return (text.match(pattern) ?? []).map((number) => Number(number.replace('\u2212', '-').replace(',', '.')));
}

const ON_WORDS = { en: ['on', 'off'], cs: ['zapnuto', 'vypnuto'], es: ['activado', 'desactivado'] };

test('every range and default the manual states matches the parameter layout', async () => {
  const layout = new Map(DESCRIBED_PARAMETERS.map((entry) => [entry.id, entry]));
  assert.equal(layout.size, 20);
  const marks = await marksByLanguage();
  assert.deepEqual(Object.keys(marks).sort(), [...LANGUAGES].sort());

  for (const language of LANGUAGES) {
    const { parameters } = marks[language];
    const described = new Set(parameters.filter((mark) => mark.meta).flatMap((mark) => mark.ids));
    assert.deepEqual([...layout.keys()].filter((id) => !described.has(id)), [], `${language}: parameters the manual does not describe`);

    for (const mark of parameters) {
      const where = `${language} ${mark.ids.join('+')} "${mark.text}"`;
      for (const id of mark.ids) {
        const parameter = layout.get(id);
        assert.ok(parameter, `${where}: no such parameter`);
        if (parameter.kind === 'number') {
          assert.equal(Number(mark.defaultValue), parameter.default, `${where}: default`);
          const numbers = numbersIn(mark.text, language);
          if (mark.meta) {
            assert.equal(Number(mark.min), parameter.min, `${where}: minimum`);
            assert.equal(Number(mark.max), parameter.max, `${where}: maximum`);
            assert.equal(mark.unit, parameter.unit, `${where}: unit`);
            assert.deepEqual(numbers.slice(0, 3), [parameter.min, parameter.max, parameter.default], `${where}: text`);
            if (parameter.unit) assert.ok(mark.text.includes(parameter.unit), `${where}: unit in text`);
          } else {
            assert.ok(numbers.length > 0 && numbers.every((n) => n === parameter.default), `${where}: text`);
          }
        } else if (parameter.kind === 'toggle') {
          assert.equal(mark.defaultValue, parameter.default > 0.5 ? 'on' : 'off', `${where}: default`);
          const [on, off] = ON_WORDS[language];
          assert.ok(mark.text.includes(parameter.default > 0.5 ? on : off), `${where}: default in text`);
        } else {
          assert.equal(mark.choices, parameter.choices.join(' '), `${where}: choices`);
          assert.equal(mark.defaultValue, parameter.choices[parameter.default], `${where}: default`);
          for (const choice of parameter.choices) assert.ok(mark.text.includes(choice), `${where}: ${choice}`);
        }
      }
    }
  }
});

test('parameter names in the manual are the hover help titles', async () => {
  const help = helpTexts('en', 'linux');
  const marks = await marksByLanguage();
  for (const language of LANGUAGES) {
    for (const mark of marks[language].parameters.filter((m) => m.meta)) {
      const key = mark.ids.length > 1 ? 'range' : mark.ids[0];
      assert.equal(mark.title, help[key].title, `${language} ${key}`);
    }
  }
});

test('the presets table matches the factory presets', async () => {
  const presets = FACTORY_PRESETS;
  assert.equal(presets.length, 12);
  const marks = await marksByLanguage();
  for (const language of LANGUAGES) {
    const rows = marks[language].presets;
    assert.deepEqual(rows.map((row) => row.name), presets.map((preset) => preset.name), language);
    presets.forEach((preset, i) => {
      const row = rows[i];
      assert.equal(Number(row.up), preset.values.rangeUp, `${language} ${preset.name} up`);
      assert.equal(Number(row.down), preset.values.rangeDown, `${language} ${preset.name} down`);
      assert.equal(row.cells[0], preset.name, `${language} ${preset.name} name`);
      assert.deepEqual(numbersIn(row.cells[1], language), [preset.values.rangeUp, preset.values.rangeDown], `${language} ${preset.name}`);
    });
  }
});

test('the stated latency follows from the lookahead default and the limiter\'s 2 ms', async () => {
  const lookaheadMs = DESCRIBED_PARAMETERS.find((entry) => entry.id === 'lookahead').default;
  const latency = (rate, ms) => Math.max(Math.round(0.002 * rate), 1) + Math.min(Math.ceil(0.1 * rate), Math.round(ms * 0.001 * rate));
  const marks = await marksByLanguage();
  for (const language of LANGUAGES) {
    const stated = marks[language].latency;
    assert.deepEqual(stated.map((mark) => mark.rate).sort(), [44100, 48000], language);
    for (const mark of stated) {
      assert.equal(mark.lookahead, lookaheadMs, `${language} ${mark.rate}`);
      assert.equal(Number(mark.text), latency(mark.rate, lookaheadMs), `${language} ${mark.rate}`);
    }
  }
});

test('every language has the same sections, Czech and Spanish ids prefixed', async () => {
  const english = ['start', 'reading', 'rider', 'idle', 'detector', 'sidechain', 'colour', 'output', 'automation', 'file', 'latency', 'trouble'];
  const marks = await marksByLanguage();
  assert.deepEqual(marks.en.sections, english);
  assert.deepEqual(marks.cs.sections, english.map((id) => `cs-${id}`));
  assert.deepEqual(marks.es.sections, english.map((id) => `es-${id}`));
});

// ---------------------------------------------------------------- pictures

test('screenshots of the first page in each language', async () => {
  await mkdir(screenshots, { recursive: true });
  const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  for (const [language, colorScheme] of [['en', 'light'], ['cs', 'light'], ['es', 'light'], ['en', 'dark']]) {
    await page.emulateMedia({ colorScheme });
    await page.goto(await manualFor(language));
    await page.evaluate(() => document.fonts.ready);
    await assertShows(page, language);
    const suffix = colorScheme === 'dark' ? '-dark' : '';
    await page.screenshot({ path: path.join(screenshots, `manual-${language}${suffix}.png`) });
    assert.equal(await background(page), colorScheme === 'dark' ? 'rgb(22, 20, 15)' : 'rgb(244, 239, 229)');
  }
  // The root's data-theme overrides the system's preference both ways.
  await page.evaluate(() => { document.documentElement.dataset.theme = 'light'; });
  assert.equal(await background(page), 'rgb(244, 239, 229)');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.evaluate(() => { document.documentElement.dataset.theme = 'dark'; });
  assert.equal(await background(page), 'rgb(22, 20, 15)');
  await context.close();
});
