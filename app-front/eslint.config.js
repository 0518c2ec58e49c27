import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { frontEndConfig } from 'front-shared/eslint';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default frontEndConfig({ js, tseslint, reactHooks, globals }, {
  // Lowest first. The shared folders hold the records, helpers, atoms and page pictures every feature
  // may use; the workspace wires the features together.
  layers: [
    ['lib', 'records'],
    ['ui', 'store', 'pictures'],
    ['api.ts'],
    ['features/*'],
    ['workspace'],
  ],
});
