// SPDX-License-Identifier: AGPL-3.0-or-later
// A small static server for a folder (normally ui/), with the MIME types the
// plug-in's own resource provider uses, on a free loopback port.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const mimeTypes = {
  html: 'text/html', css: 'text/css', js: 'text/javascript', mjs: 'text/javascript',
  json: 'application/json', woff2: 'font/woff2', png: 'image/png', svg: 'image/svg+xml',
};

export function mimeTypeFor(filePath) {
  const extension = filePath.slice(filePath.lastIndexOf('.') + 1);
  return mimeTypes[extension] ?? 'application/octet-stream';
}

// routes: optional map from URL path ("/defaults.json") to { body, type }.
export async function serveFolder(root, routes = {}) {
  const base = path.resolve(root);
  const server = createServer(async (request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const route = routes[urlPath];
    if (route) {
      response.writeHead(200, { 'Content-Type': route.type });
      response.end(route.body);
      return;
    }
    const relative = urlPath === '/' ? 'index.html' : urlPath.slice(1);
    const filePath = path.resolve(base, relative);
    if (!filePath.startsWith(base + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(filePath);
      response.writeHead(200, { 'Content-Type': mimeTypeFor(filePath) });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    // Chromium keeps idle connections open; without closing them close() would wait for them.
    close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }),
  };
}
