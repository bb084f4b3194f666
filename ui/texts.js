// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's words in the plug-in's language, from help.js, which holds every one of them.
import { helpTexts, playerTexts, exportTexts, panelTexts } from './help.js';

function textsFor(language, platformName, formatName) {
  return {
    help: helpTexts(language, platformName, formatName),
    player: playerTexts(language),
    export: exportTexts(language, platformName),
    panel: panelTexts(),
  };
}

let current = textsFor('en', '', '');

export const pageTexts = () => current;

export function chooseLanguage(language, platformName, formatName) {
  current = textsFor(language, platformName, formatName);
}
