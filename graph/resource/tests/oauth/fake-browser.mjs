// Stands in for the user's browser: follows the sign-in URL and its
// redirects, as a browser would, up to the loopback callback.
//   node fake-browser.mjs <url>
//   node fake-browser.mjs --record FILE <url>   only writes the URL into FILE
import http from 'node:http';
import { renameSync, writeFileSync } from 'node:fs';

if (process.argv[2] === '--record') {
  // Written whole, then renamed: a reader never sees half a URL.
  writeFileSync(process.argv[3] + '.part', process.argv[4]);
  renameSync(process.argv[3] + '.part', process.argv[3]);
  process.exit(0);
}
let url = process.argv[2];
for (let hops = 0; hops < 10 && url; hops++) {
  const answer = await new Promise((resolve, reject) => {
    http.get(url, (res) => {
      res.resume();
      res.on('end', () => resolve(res));
    }).on('error', reject);
  });
  url = answer.statusCode >= 300 && answer.statusCode < 400 ? new URL(answer.headers.location, url).toString() : null;
}
