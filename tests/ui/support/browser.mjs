// SPDX-License-Identifier: AGPL-3.0-or-later
// Debian's chromium, headless, driven by playwright-core. The flags keep it
// off the network this machine does not have and out of the user's profile.
import { chromium } from 'playwright-core';

export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.TOLVANE_CHROMIUM ?? '/usr/bin/chromium',
    args: chromiumArgs,
    ...options,
  });
}
