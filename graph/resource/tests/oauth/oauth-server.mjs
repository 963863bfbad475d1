// An OAuth 2 authorisation server on 127.0.0.1 for the sign-in tests.
//
// Serves the identity platform paths "/<tenant>/oauth2/v2.0/authorize" and
// "/<tenant>/oauth2/v2.0/token" on a free port, which it prints as
// "PORT <n>" on stdout. Test controls:
//   GET /control/journal          every authorize and token request so far (JSON)
//   GET /control/revoke?token=T   refresh token T is refused from now on (400 invalid_grant)
//   GET /control/ttl?seconds=N    lifetime of the access tokens issued from now on
//   GET /control/hang-token?n=N   the next N token requests never get an answer
//   GET /control/delay-token?ms=M&n=N   the next N token requests are answered M ms late
//   GET /control/redirect-token?status=S&to=URL&n=N
//                                 the next N token requests are answered with HTTP S
//                                 and "Location: URL", with a token body beside it
// With OAUTH_ACCESS_TOKEN set, every access token issued is that string, so a
// Graph simulator started with the same token accepts it.
import http from 'node:http';
import { OAuth2Server } from 'oauth2-mock-server';

const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');
const service = server.service;
const journal = [];
const revoked = new Set();
let ttl = 3600;
let hangToken = 0;
let delayToken = { n: 0, ms: 0 };
let redirectToken = { n: 0, status: 302, to: '' };

service.on('beforeAuthorizeRedirect', (redirect, req) => {
  journal.push({ endpoint: 'authorize', tenant: req.tenant, query: { ...req.query } });
});
service.on('beforeResponse', (response, req) => {
  const body = { ...(req.body || {}) };
  journal.push({ endpoint: 'token', tenant: req.tenant, body });
  if (body.grant_type === 'refresh_token' && revoked.has(body.refresh_token)) {
    response.statusCode = 400;
    response.body = { error: 'invalid_grant', error_description: 'The refresh token was revoked.' };
    return;
  }
  if (response.body && typeof response.body === 'object' && 'expires_in' in response.body) {
    response.body.expires_in = ttl;
  }
  if (process.env.OAUTH_ACCESS_TOKEN && response.body && typeof response.body === 'object' && 'access_token' in response.body) {
    response.body.access_token = process.env.OAUTH_ACCESS_TOKEN;
  }
});

const handler = service.requestHandler;
const web = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname.startsWith('/control/')) {
    res.setHeader('Content-Type', 'application/json');
    if (url.pathname === '/control/journal') {
      res.end(JSON.stringify(journal));
    } else if (url.pathname === '/control/revoke') {
      revoked.add(url.searchParams.get('token'));
      res.end('{}');
    } else if (url.pathname === '/control/ttl') {
      ttl = Number(url.searchParams.get('seconds'));
      res.end('{}');
    } else if (url.pathname === '/control/hang-token') {
      hangToken = Number(url.searchParams.get('n') || 1);
      res.end('{}');
    } else if (url.pathname === '/control/delay-token') {
      delayToken = { n: Number(url.searchParams.get('n') || 1), ms: Number(url.searchParams.get('ms')) };
      res.end('{}');
    } else if (url.pathname === '/control/redirect-token') {
      redirectToken = {
        n: Number(url.searchParams.get('n') || 1),
        status: Number(url.searchParams.get('status')),
        to: url.searchParams.get('to'),
      };
      res.end('{}');
    } else {
      res.statusCode = 404;
      res.end('{}');
    }
    return;
  }
  const m = url.pathname.match(/^\/([^/]+)\/oauth2\/v2\.0\/(authorize|token)$/);
  if (!m) {
    res.statusCode = 404;
    res.end();
    return;
  }
  if (m[2] === 'token' && hangToken > 0) {
    hangToken -= 1;
    return; // never answered
  }
  if (m[2] === 'token' && redirectToken.n > 0) {
    redirectToken.n -= 1;
    journal.push({ endpoint: 'token', tenant: decodeURIComponent(m[1]), redirected: redirectToken.status });
    // A body a careless client would take for tokens.
    res.writeHead(redirectToken.status, { Location: redirectToken.to, 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ access_token: 'from-a-redirect', token_type: 'Bearer', expires_in: 3600, refresh_token: 'from-a-redirect' }));
    req.resume();
    return;
  }
  req.tenant = decodeURIComponent(m[1]);
  req.url = '/' + m[2] + url.search;
  if (m[2] === 'token' && delayToken.n > 0) {
    delayToken.n -= 1;
    setTimeout(() => handler(req, res), delayToken.ms);
    return;
  }
  handler(req, res);
});
web.listen(0, '127.0.0.1', () => {
  const port = web.address().port;
  server.issuer.url = `http://127.0.0.1:${port}`;
  process.stdout.write(`PORT ${port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
