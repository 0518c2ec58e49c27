import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The build is embedded in the quobel executable; QUOBEL_FRONT_OUT lets the native build place
// it in its own build folder.
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  // Workers are modules, as pdf.js is.
  worker: { format: 'es' },
  build: {
    outDir: process.env.QUOBEL_FRONT_OUT || 'dist',
    emptyOutDir: true,
    target: 'es2021',
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/setup.ts'],
    testTimeout: 20000,
    // The stylesheet's text reaches the tests that read computed styles (`styles.css?raw`).
    css: { include: [/styles\.css/] },
  },
});
