import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { frontEndConfig } from 'front-shared/eslint';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default frontEndConfig({ js, tseslint, reactHooks, globals }, {
  // Lowest first. The shared folders hold the records, helpers, atoms, the bridge to the program and
  // the file pictures every feature may use; the sample backend answers for the bridge outside the
  // program; the app picks the one feature of the launch mode.
  layers: [
    ['lib', 'records'],
    ['fixture'],
    ['ui', 'platform'],
    ['api.ts'],
    ['pictures'],
    ['features/*'],
    ['app'],
  ],
});
