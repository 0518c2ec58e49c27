// The lint setup of both front ends. The lint packages are each front end's own (this folder has no
// node_modules of its own), so the caller hands them in.
import { boundaries } from './boundaries.js';

export function frontEndConfig({ js, tseslint, reactHooks, globals }, { layers } = {}) {
  return tseslint.config(
    { ignores: ['dist/', 'node_modules/'] },
    js.configs.recommended,
    ...tseslint.configs.recommended,
    reactHooks.configs.flat.recommended,
    {
      files: ['**/*.{ts,tsx}'],
      languageOptions: { globals: globals.browser },
      rules: {
        // A leading underscore marks a value taken only to be left out.
        '@typescript-eslint/no-unused-vars': [
          'error',
          { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true },
        ],
      },
    },
    layers
      ? {
          files: ['src/**/*.{ts,tsx}'],
          plugins: { boundaries },
          rules: { 'boundaries/layers': ['error', { src: 'src', layers }] },
        }
      : {},
    {
      // Test doubles stand in for any command.
      files: ['src/test/**', '**/*.test.{ts,tsx}'],
      rules: { '@typescript-eslint/no-explicit-any': 'off' },
    },
    {
      files: ['*.config.{js,ts}'],
      languageOptions: { globals: globals.node },
    },
  );
}
