#!/usr/bin/env node
// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the self-contained manual: every {{font-data:NAME.woff2}} in the
// template becomes a base64 data address of fonts/NAME.woff2, so the manual
// needs no network and no file beside it.
//
//   node scripts/embed-manual-fonts.mjs <template manual.html> <fonts folder> <output manual.html>
//
// Exit status: 0 written, 1 failed (nothing written), 2 usage.
import { readFile, writeFile, rename, unlink, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { pathToFileURL } from 'node:url';

const PLACEHOLDER = /\{\{font-data:([^{}]*)\}\}/g;
const SAFE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*\.woff2$/;
const WOFF2_SIGNATURE = 'wOF2';

class EmbedError extends Error {}

export async function embedManualFonts(templatePath, fontsFolder, outputPath) {
  let template;
  try {
    template = await readFile(templatePath, 'utf8');
  } catch (error) {
    throw new EmbedError(`cannot read the template ${templatePath}: ${error.message}`);
  }

  const names = [...new Set([...template.matchAll(PLACEHOLDER)].map((match) => match[1]))];
  if (names.length === 0) {
    throw new EmbedError(`${templatePath} holds no {{font-data:NAME.woff2}} placeholder`);
  }

  const addresses = new Map();
  for (const name of names) {
    // A name with a slash or ".." could reach outside the fonts folder.
    if (!SAFE_NAME.test(name)) {
      throw new EmbedError(`placeholder {{font-data:${name}}} does not name a .woff2 file`);
    }
    const fontPath = path.join(fontsFolder, name);
    let bytes;
    try {
      bytes = await readFile(fontPath);
    } catch (error) {
      const reason = error.code === 'ENOENT' ? 'it does not exist' : error.message;
      throw new EmbedError(`missing font ${fontPath}: ${reason}`);
    }
    if (bytes.length < 4 || bytes.subarray(0, 4).toString('latin1') !== WOFF2_SIGNATURE) {
      throw new EmbedError(`${fontPath} is not a WOFF2 font`);
    }
    addresses.set(name, `data:font/woff2;base64,${bytes.toString('base64')}`);
  }

  const output = template.replace(PLACEHOLDER, (_, name) => addresses.get(name));
  if (output.includes('{{font-data:')) {
    throw new EmbedError(`${templatePath} holds a malformed {{font-data: placeholder`);
  }

  // Written beside the target and renamed, so a failed run leaves no partial file.
  const folder = path.dirname(path.resolve(outputPath));
  await mkdir(folder, { recursive: true });
  const temporary = path.join(
    folder, `.${path.basename(outputPath)}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`);
  try {
    await writeFile(temporary, output, 'utf8');
    await rename(temporary, outputPath);
  } catch (error) {
    await unlink(temporary).catch(() => {});
    throw new EmbedError(`cannot write ${outputPath}: ${error.message}`);
  }
  return { fonts: names.length, bytes: Buffer.byteLength(output) };
}

async function main(argv) {
  if (argv.length !== 3) {
    console.error('usage: node scripts/embed-manual-fonts.mjs <template manual.html> <fonts folder> <output manual.html>');
    return 2;
  }
  const [templatePath, fontsFolder, outputPath] = argv;
  try {
    await embedManualFonts(templatePath, fontsFolder, outputPath);
    return 0;
  } catch (error) {
    console.error(`embed-manual-fonts: ${error instanceof EmbedError ? error.message : error.stack}`);
    return 1;
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  process.exitCode = await main(process.argv.slice(2));
}
