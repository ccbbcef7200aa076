#!/usr/bin/env python3
"""Writes the undeclared pages of this folder, one for each language, legacy encoding and shape
(an article, a short page, each with and without long inline scripts and styles), from the
texts in texts.py, then serves each from 127.0.0.1 as text/html without a charset and records in
chromium.tsv what headless Chromium took it for (document.characterSet). Run it from anywhere:
    python3 make_fixture.py
"""
import http.server, json, os, select, subprocess, sys, tempfile, threading, time

folder = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, folder)
from texts import TEXTS, ENCODINGS

SCRIPT = """
  window.dataLayer = window.dataLayer || [];
  function gtag(){dataLayer.push(arguments);}
  gtag('js', new Date()); gtag('config', 'UA-000000-1', { 'anonymize_ip': true, 'page_path': location.pathname });
  (function (w, d, s, l, i) {
    w[l] = w[l] || []; w[l].push({ 'gtm.start': new Date().getTime(), event: 'gtm.js' });
    var f = d.getElementsByTagName(s)[0], j = d.createElement(s), dl = l != 'dataLayer' ? '&l=' + l : '';
    j.async = true; j.src = 'https://www.example.invalid/gtm.js?id=' + i + dl; f.parentNode.insertBefore(j, f);
  })(window, document, 'script', 'dataLayer', 'GTM-XXXX');
  var menu = { open: false, toggle: function () { this.open = !this.open; document.body.classList.toggle('menu-open', this.open); } };
  document.addEventListener('DOMContentLoaded', function () {
    var items = document.querySelectorAll('.nav a'); for (var i = 0; i < items.length; i++) { items[i].addEventListener('click', function (e) { menu.toggle(); }); }
    var lazy = [].slice.call(document.querySelectorAll('img.lazy'));
    if ('IntersectionObserver' in window) { var observer = new IntersectionObserver(function (entries) { entries.forEach(function (entry) { if (entry.isIntersecting) { var img = entry.target; img.src = img.dataset.src; img.classList.remove('lazy'); observer.unobserve(img); } }); }); lazy.forEach(function (img) { observer.observe(img); }); }
  });
"""
STYLE = """
  body { font-family: Arial, Helvetica, sans-serif; margin: 0; padding: 0; color: #222; background: #fafafa; }
  .nav { display: flex; gap: 12px; padding: 8px 16px; background: #333; } .nav a { color: #fff; text-decoration: none; }
  article { max-width: 720px; margin: 24px auto; line-height: 1.6; } h1 { font-size: 28px; } footer { font-size: 12px; color: #777; }
  @media (max-width: 600px) { article { margin: 8px; } .nav { flex-direction: column; } }
"""

def page(language, shape):
    title, paragraphs, short = TEXTS[language]
    if shape == 'short':
        return f'<!DOCTYPE html><html><head><title>{short}</title></head><body><h1>{short}</h1></body></html>\n'
    body = ''.join(f'<p>{p}</p>\n' for p in paragraphs)
    head = f'<title>{title}</title>'
    nav = '<div class="nav"><a href="/">Home</a> <a href="/news">News</a> <a href="/about">About</a></div>\n'
    if shape == 'scripted':
        head = f'<title>{title}</title>\n<style>{STYLE}</style>\n<script>{SCRIPT * 3}</script>\n'
        body = nav + body + f'<script>{SCRIPT}</script>\n'
    if shape == 'short-scripted':
        head = f'<title>{short}</title>\n<style>{STYLE}</style>\n<script>{SCRIPT * 3}</script>\n'
        return f'<!DOCTYPE html><html><head>{head}</head><body>{nav}<h1>{short}</h1><p>{paragraphs[0]}</p><script>{SCRIPT}</script></body></html>\n'
    return f'<!DOCTYPE html><html><head>{head}</head><body><article><h1>{title}</h1>\n{body}</article><footer>(c) 2024</footer></body></html>\n'

for language, codec, name in ENCODINGS:
    for shape in ('article', 'short', 'scripted', 'short-scripted'):
        with open(os.path.join(folder, f'{language}.{name}.{shape}.html'), 'wb') as f:
            f.write(page(language, shape).encode(codec))
names = sorted(n for n in os.listdir(folder) if n.endswith('.html'))

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(folder, os.path.basename(self.path.split('?')[0]))
        if not os.path.isfile(path):
            self.send_response(404); self.end_headers(); return
        data = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *a): pass

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

profile = tempfile.mkdtemp()
r_to_chrome, w_to_chrome = os.pipe()
r_from_chrome, w_from_chrome = os.pipe()
def move_fds(a, b):
    os.dup2(a, 3); os.dup2(b, 4)
chrome = subprocess.Popen(
    ['/usr/bin/chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
     '--disable-background-networking', '--disable-component-update', '--disable-sync',
     '--user-data-dir=' + profile, '--remote-debugging-pipe', 'about:blank'],
    pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    preexec_fn=lambda: move_fds(os.dup(r_to_chrome), os.dup(w_from_chrome)))
os.close(r_to_chrome); os.close(w_from_chrome)
out = os.fdopen(w_to_chrome, 'wb'); inp = os.fdopen(r_from_chrome, 'rb')
next_id = [0]; buffer = [b'']; events = []

# The next message from Chromium, or None once `deadline` has passed.
def receive(deadline):
    while b'\0' not in buffer[0]:
        ready, _, _ = select.select([inp.fileno()], [], [], max(0, deadline - time.monotonic()))
        if not ready: return None
        chunk = os.read(inp.fileno(), 65536)
        if not chunk: raise SystemExit('chromium closed')
        buffer[0] += chunk
    raw, buffer[0] = buffer[0].split(b'\0', 1)
    return json.loads(raw)

# Sends a command and returns its result; events that come before it are kept for wait_for_event.
def call(method, params=None, session=None):
    next_id[0] += 1
    message = {'id': next_id[0], 'method': method, 'params': params or {}}
    if session: message['sessionId'] = session
    out.write(json.dumps(message).encode() + b'\0'); out.flush()
    deadline = time.monotonic() + 120
    while True:
        reply = receive(deadline)
        if reply is None: raise SystemExit(f'{method} had no answer within 120 s')
        if reply.get('id') == next_id[0]:
            if 'error' in reply: raise SystemExit(str(reply['error']))
            return reply['result']
        if 'method' in reply: events.append(reply)

# Waits, under a generous bound, for an event of `method` in the session.
def wait_for_event(method, session, bound=120):
    deadline = time.monotonic() + bound
    while True:
        for i, event in enumerate(events):
            if event['method'] == method and event.get('sessionId') == session:
                return events.pop(i)
        event = receive(deadline)
        if event is None: raise SystemExit(f'no {method} within {bound} s')
        if 'method' in event: events.append(event)

target = call('Target.createTarget', {'url': 'about:blank'})['targetId']
session = call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
call('Page.enable', {}, session)
probe = 'JSON.stringify([location.href, document.readyState, document.characterSet])'

# The encoding the page was read in, once it has loaded under its own address: each load event
# is followed by a look at the document, since the page before may still fire one.
def loaded_charset(address):
    events.clear()
    call('Page.navigate', {'url': address}, session)
    while True:
        wait_for_event('Page.loadEventFired', session)
        value = call('Runtime.evaluate', {'expression': probe, 'returnByValue': True}, session)['result'].get('value')
        href, state, charset = json.loads(value)
        if href == address and state == 'complete': return charset

answers = []
for name in names:
    address = f'http://127.0.0.1:{port}/{name}'
    answers.append((name, loaded_charset(address)))
chrome.kill(); chrome.wait()
server.shutdown()
with open(os.path.join(folder, 'chromium.tsv'), 'w') as f:
    f.write('page\twritten in\tChromium\n')
    for name, charset in answers:
        f.write(f"{name}\t{name.split('.')[1]}\t{charset}\n")
