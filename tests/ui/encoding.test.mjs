// SPDX-License-Identifier: AGPL-3.0-or-later
// The Linux web view decodes the page document (and the style sheet it loads) as Windows-1252
// when it comes from the plug-in's resource provider, whatever its meta charset says; an em dash
// written as UTF-8 shows as "â€”". Scripts are read as UTF-8 either way. So the document, the
// style sheet and the page's code stay ASCII, with character references and escapes for
// everything else; only the texts in three languages (help.js) are UTF-8, and must be valid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';

// The page's own modules: every script in ui/ but the texts.
const modules = (await readdir('ui')).filter((name) => name.endsWith('.js') && name !== 'help.js').map((name) => `ui/${name}`);

for (const file of ['ui/index.html', 'ui/styles.css', ...modules]) {
  test(`${file} is plain ASCII`, async () => {
    const text = await readFile(file, 'utf8');
    const lines = text.split('\n');
    const offending = lines
      .map((line, index) => ({ line: index + 1, characters: line.match(/[\u0080-\uffff]/g) }))
      .filter((entry) => entry.characters);
    assert.deepEqual(offending, [], 'write these as &#x...; (HTML), \\XXXX (CSS) or \\uXXXX (JavaScript)');
  });
}

test('ui/help.js is valid UTF-8 without a byte order mark', async () => {
  const bytes = await readFile('ui/help.js');
  assert.doesNotThrow(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
});
