import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { frontEndConfig } from 'front-shared/eslint';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default frontEndConfig({ js, tseslint, reactHooks, globals });
