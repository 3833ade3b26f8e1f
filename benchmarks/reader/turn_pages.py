#!/usr/bin/env python3
"""Turns the pages of a document in the real reader as a JavaScript side would, at a fixed pace, and
measures what the reader holds and how it answers: peak memory (VmHWM), the slowest getPageSize reply,
the time from SIGTERM to its end, its exit status and, with --log and the reader built with the test
seam (build/tests/shell/PagoraReader_logged), its Error records. Without --order it turns through every page
of the document, whose count it asks of the reader.

usage: turn_pages.py READER DOCUMENT [--size WxH] [--pace SECONDS] [--duration SECONDS]
                     [--order 0,4,7,...] [--log FILE]"""
import argparse, os, queue, subprocess, sys, time, select, signal, threading

ap = argparse.ArgumentParser()
ap.add_argument('reader'); ap.add_argument('doc')
ap.add_argument('--size', default='768x1024'); ap.add_argument('--pace', type=float, default=0.1)
ap.add_argument('--duration', type=float, default=20); ap.add_argument('--order', default='')
ap.add_argument('--log', default=''); ap.add_argument('--settle', type=float, default=0.0)
a = ap.parse_args()

env = dict(os.environ, SDL_VIDEODRIVER='dummy', PAGORA_SCREEN_SIZE=a.size)
# The reader appends to the log: only the records of this run are counted.
log_start = 0
if a.log:
    env['OX_SYSLOG_FILE'] = a.log
    log_start = os.path.getsize(a.log) if os.path.exists(a.log) else 0
p = subprocess.Popen([a.reader], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
buf = b''; pending = []; worst = 0.0; replies = 0; peak = 0
lock = threading.Lock(); done = False
# While the page count is asked, each getPageSize answer (True or False) is also queued here.
probe_answers = None
def reader():
    global buf, worst, replies
    while True:
        chunk = p.stdout.read1(65536) if hasattr(p.stdout, 'read1') else os.read(p.stdout.fileno(), 65536)
        if not chunk: return
        buf += chunk
        while b'\n' in buf:
            line, buf = buf.split(b'\n', 1)
            if line.startswith(b'result\tgetPageSize'):
                with lock:
                    if pending:
                        t = pending.pop(0); worst = max(worst, time.time() - t); replies += 1
                    if probe_answers is not None:
                        probe_answers.put(line.endswith(b'\ttrue'))
th = threading.Thread(target=reader, daemon=True); th.start()
def send(s):
    p.stdin.write(s.encode()); p.stdin.flush()
def hwm():
    try:
        for l in open('/proc/%d/status' % p.pid):
            if l.startswith('VmHWM'): return int(l.split()[1]) // 1024
    except Exception: return 0
    return 0
def ask_size(i):
    with lock: pending.append(time.time())
    send('getPageSize\t%d\n' % i)
def count_pages():
    """The reader has no call that tells the page count: getPageSize answers false from the first index past
    the last page on. That one refusal is the probe's, not an error of the reader."""
    global probe_answers
    with lock: probe_answers = queue.Queue()
    count = 0
    while True:
        ask_size(count)
        try:
            shown = probe_answers.get(timeout=30)
        except queue.Empty:
            sys.exit('turn_pages: the reader did not answer getPageSize %d within 30 s' % count)
        if not shown: break
        count += 1
    with lock: probe_answers = None
    return count
send('open\t%s\nresume\n' % os.path.abspath(a.doc))
pages = count_pages()
if pages == 0 and not a.order:
    p.kill(); sys.exit('turn_pages: the reader shows no page of %s' % a.doc)
order = [int(x) for x in a.order.split(',')] if a.order else list(range(pages))
start = time.time(); k = 0
while time.time() - start < a.duration:
    idx = order[k % len(order)]
    send('setPageIndex\t%d\n' % idx); ask_size(idx); k += 1
    time.sleep(a.pace); peak = max(peak, hwm())
time.sleep(a.settle); peak = max(peak, hwm())
# wait for outstanding replies (bounded)
t0 = time.time()
while time.time() - t0 < 30:
    with lock:
        if not pending: break
    time.sleep(0.05)
with lock: unanswered = len(pending); 
# outstanding replies count toward worst
with lock:
    for t in pending: worst = max(worst, time.time() - t)
peak = max(peak, hwm())
t1 = time.time(); p.send_signal(signal.SIGTERM)
try:
    rc = p.wait(timeout=60)
except subprocess.TimeoutExpired:
    p.kill(); rc = 'killed'
exit_s = time.time() - t1
errors = 0
if a.log and os.path.exists(a.log):
    with open(a.log, errors='replace') as log:
        log.seek(log_start)
        records = [l for l in log if 'Error:' in l]
    probe_refusal = 'No page %d while getting page size' % pages
    refusals = [l for l in records if probe_refusal in l][:1]
    errors = len(records) - len(refusals)
print('size=%s pace=%.2f turns=%d peak_MB=%d worst_reply_s=%.2f unanswered=%d sigterm_exit_s=%.2f status=%s errors=%d'
      % (a.size, a.pace, k, peak, worst, unanswered, exit_s, rc, errors))
