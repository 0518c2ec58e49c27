import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The build is embedded in the zt_picker executable; PICKER_FRONT_OUT lets the native build
// place it in its own build folder (default: dist beside this file).
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1421, strictPort: true },
  build: {
    outDir: process.env.PICKER_FRONT_OUT || 'dist',
    emptyOutDir: true,
    target: 'es2021',
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/setup.ts'],
    testTimeout: 20000,
  },
});
