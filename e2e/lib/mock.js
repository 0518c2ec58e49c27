// The mock recognition service (quobel-mock-service) as a peer of one test file: started on a free
// port of 127.0.0.1, scripted and read through its control routes, stopped by closing its input.
import { spawn } from 'node:child_process';
import http from 'node:http';
import readline from 'node:readline';

// One control request on a connection of its own: a kept-alive connection that the service closes
// at its idle limit while the next request is being sent fails that request ("fetch failed").
function control(base, method, route, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(base + route, { method, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

export async function startMock() {
  const child = spawn(process.env.QUOBEL_MOCK_SERVICE_BIN, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(Number(line)));
    child.once('exit', (code) => reject(new Error(`quobel-mock-service exited with ${code}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  const post = async (route, body) => {
    const res = await control(base, 'POST', route, JSON.stringify(body ?? {}));
    if (res.status < 200 || res.status > 299) throw new Error(`mock ${route}: ${res.status}`);
  };
  return {
    base,
    // answers: [{ status, body, content_type, ... }] taken in order, then `fallback` for good.
    script: (path, answers = [], fallback) => post('/__mock/script', { path, answers, ...(fallback ? { default: fallback } : {}) }),
    reset: () => post('/__mock/reset'),
    async log(path) {
      const all = JSON.parse((await control(base, 'GET', '/__mock/log')).text);
      return path ? all.filter((r) => r.path === path) : all;
    },
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((r) => child.once('exit', r));
    },
  };
}

export const json = (status, value) => ({ status, body: JSON.stringify(value) });
export const balance = (n) => json(200, { ok: true, balance: n });
export const gatewayError = (status, code, message) => json(status, { ok: false, error: { code, message } });
export const version = (text) => ({ status: 200, body: text, content_type: 'text/plain' });
export const recognised = (metadata) =>
  json(200, {
    ok: true,
    scan_request_id: 1,
    balance: 10,
    llm_response: { success: true, metadata, usage: { prompt_tokens: 1, completion_tokens: 2 } },
  });

// Where the window reaches the mock: the service, the version endpoint, and a token store and
// settings folder of its own.
export function mockEnv(mock, dir) {
  return {
    SCAN_GATEWAY_URL: mock.base,
    QUOBEL_VERSION_CHECK_URL: `${mock.base}/checkversion`,
    QUOBEL_SECRET_STORE: `file:${dir}/secrets`,
    XDG_CONFIG_HOME: `${dir}/config`,
    QUOBEL_DISK_SERIAL: 'E2E-DISK-0001',
  };
}
