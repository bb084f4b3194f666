// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's scripts, its browser tests and the build's Node scripts, checked with ESLint's
// recommended rules (scripts/test.sh runs it).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['ui/juce/**', 'ui/fonts/**', 'build*/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    files: ['ui/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
  },
  {
    files: ['tests/ui/**/*.mjs', 'scripts/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
