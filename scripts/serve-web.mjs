#!/usr/bin/env node
// Serves the browser version's folder (static files only), gzip-compressed for clients that
// accept it, as any static web server would.
//
//   node scripts/serve-web.mjs DIR [--port N] [--host H]
//
// Port 0 picks a free port; the first line printed is "Serving http://HOST:PORT/".
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

export function serve(root, { port = 0, host = '127.0.0.1', log = false } = {}) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream', '.ttc': 'font/collection', '.png': 'image/png', '.json': 'application/json' };
  const compressed = new Map();  // path -> gzip bytes, made once
  const top = path.resolve(root);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.resolve(top, '.' + name);
    // Only files inside the folder.
    if (file !== top && !file.startsWith(top + path.sep)) { res.writeHead(403).end(); return; }
    fs.readFile(file, (error, body) => {
      if (error) { res.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found'); return; }
      const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
      if (/\bgzip\b/.test(req.headers['accept-encoding'] || '') && path.extname(file) !== '.png') {
        let zipped = compressed.get(file);
        if (!zipped || zipped.size !== body.length) {
          zipped = { size: body.length, bytes: zlib.gzipSync(body, { level: 6 }) };
          compressed.set(file, zipped);
        }
        headers['Content-Encoding'] = 'gzip';
        body = zipped.bytes;
      }
      headers['Content-Length'] = body.length;
      if (log) console.log(`${req.method} ${name} ${body.length}`);
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const dir = args.find((a, i) => !a.startsWith('--') && !['--port', '--host'].includes(args[i - 1]));
  const option = (name, fallback) => { const i = args.indexOf(name); return i >= 0 && args[i + 1] ? args[i + 1] : fallback; };
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('serve-web: give the folder of the built page (build-web/site)');
    process.exit(2);
  }
  const port = Number(option('--port', '8080'));
  if (!Number.isInteger(port) || port < 0 || port > 65535) { console.error('serve-web: --port takes 0 to 65535'); process.exit(2); }
  const host = option('--host', '127.0.0.1');
  serve(dir, { port, host }).then((server) => {
    console.log(`Serving http://${host}:${server.address().port}/ (Ctrl+C stops)`);
  }, (error) => { console.error(`serve-web: ${error.message}`); process.exit(1); });
}
