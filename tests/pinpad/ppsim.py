#!/usr/bin/env python3
"""PIN-pad simulator for the hpinpad tests.

Plays a script of steps on the far end of a serial line (a pty): it checks
the bytes the library sends and answers with native STX/ETX frames, SYN/ETB
frames (events and the ABECS standard protocol), single control bytes,
broken frames or silence.

    ppsim.py --port /path/to/pty script-file       one script on an existing line
    ppsim.py --serve DIR                            own pty; scripts on request

In serve mode the simulator opens a pty pair, keeps both ends open (so the
line survives the library closing its end), links DIR/port to the device
end and creates DIR/ready. For each script it runs, a runner writes the
script's path into DIR/next; the simulator creates DIR/started once it
listens, answers in DIR/result ("ok" or
the failure) and removes DIR/next. DIR/stop ends it.

Script lines (blank lines and '#' comments are skipped). TEXT arguments are
quoted strings with Python escapes ("MT10", "\\x06"); HEX arguments are hex
byte strings (02 0A 4D).

    expect HEX                expect exactly these bytes
    expect-frame CODE DATA [form=N]    native frame, code+data, length form N
    expect-syn TEXT           SYN frame (stuffed, CRC-16) carrying TEXT
    expect-abecs CODE FIELD...         ABECS request: code then length-prefixed fields
    expect-byte HEX           one byte
    expect-nothing MS         nothing may arrive for MS milliseconds
    expect-any MS             read and ignore bytes until MS of silence
    send HEX                  raw bytes
    send-text TEXT            raw text bytes
    send-frame CODE DATA [form=N] [bad-check] [bad-etx] [length=N]
    send-syn TEXT [bad-crc]   SYN frame (events, owner-mode answers)
    send-abecs CODE STATUS FIELD... [bad-crc]  ABECS answer (STATUS '-' = none)
    send-abecs-raw TEXT [bad-crc]      ABECS frame with TEXT as its data
    send-big-frame CODE N     native frame announcing N data bytes (sent)
    expect-speed BAUD         the library set the line to this speed
    include NAME              runs the steps of NAME.sim (include folder)
    touch NAME                creates the file NAME in the marker folder (the
                              serve folder; the current folder with --port)
    wait-file NAME [wait=MS]  waits until the file NAME appears there (fails
                              after MS, 60000 by default)
    sleep MS

Device-level verbs (a device with state of its own):

    fs-serve COUNT [blocks=N,N..] [bad-digest] [open-answer=C] [refuse-digest]
                              answers COUNT native "FS0n" commands as the
                              device file system does (files kept for the
                              simulator's life); blocks= lists the lengths
                              the written blocks must have; open-answer=
                              answers an open for writing with C (then an
                              empty FS03 aborts); refuse-digest answers the
                              digest of a written file with '2' (not kept)
    answer-frames CODE HEX [quiet=MS] [max=N]
                              answers each native frame CODE with the byte
                              HEX until the library is quiet for MS (3000)
                              or sends something else; fails past N frames
                              (10)
    expect-abecs-match REGEX  an ABECS request (acknowledged) whose data
                              matches the regular expression (bytes) whole
    expect-owner-signature MODULUS CALLER CHALLENGE
                              an "OL3" owner message whose 128-byte block,
                              opened with the public key (MODULUS, 65537),
                              is the PKCS #1 type 2 block of the caller's
                              12 bytes (CALLER, hex) and CHALLENGE (text)
"""
import argparse
import ast
import os
import select
import shlex
import sys
import termios
import time
import tty

STX, ETX, EOT, ENQ, ACK, DC3, NAK, SYN, ETB, CAN = 2, 3, 4, 5, 6, 0x13, 0x15, 0x16, 0x17, 0x18
DEFAULT_WAIT = 8.0
# Until the library's first byte arrives the wait covers
# the start of a Wine program, which under load can take far longer than a
# reply does; a bound for broken runs only.
FIRST_WAIT = 120.0


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def text_arg(token):
    """A quoted text with Python escapes, as bytes (latin-1); a token
    starting with '=' is a Python expression ("="A"*20+"B")."""
    if token[:1] == '=':
        value = eval(token[1:], {'__builtins__': {}})
        return value if isinstance(value, bytes) else value.encode('latin-1')
    if token[:1] in ('"', "'"):
        return ast.literal_eval(token).encode('latin-1')
    return token.encode('latin-1')


def native_frame(payload, form=2, bad_check=False, bad_etx=False, length=None):
    n = len(payload)
    if form == 1:
        total = n + 4
        head = bytes([STX, total if length is None else length])
    elif form == 2:
        total = n + 5
        value = total if length is None else length
        head = bytes([STX, value >> 8, value & 0xFF])
    elif form == 4:
        total = n + 7
        value = total if length is None else length
        head = bytes([STX, 0, 2, value >> 8, value & 0xFF])
    else:
        raise ValueError('form %d' % form)
    body = head + payload + bytes([0x7F if bad_etx else ETX])
    check = 0
    for b in body:
        check ^= b
    if bad_check:
        check ^= 0x5A
    return body + bytes([check])


def stuff(data):
    out = bytearray()
    for b in data:
        if b in (DC3, SYN, ETB):
            out += bytes([DC3, b + 0x20])
        else:
            out.append(b)
    return bytes(out)


def syn_frame(data, bad_crc=False, stuffed=True):
    crc = crc16(data + bytes([ETB]))
    if bad_crc:
        crc ^= 0x1111
    body = stuff(data) if stuffed else data
    return bytes([SYN]) + body + bytes([ETB, crc >> 8, crc & 0xFF])


def abecs_fields(fields):
    out = b''
    for f in fields:
        out += b'%03d' % len(f) + f
    return out


def make_raw(fd):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


SPEEDS = {getattr(termios, 'B%d' % b): b for b in
          (110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)
          if hasattr(termios, 'B%d' % b)}
INCLUDE_DIR = '.'
MARKER_DIR = '.'


class Line:
    def __init__(self, fd, log, is_master=False, device_fd=None):
        self.fd = fd
        self.is_master = is_master
        self.device_fd = device_fd if device_fd is not None else fd
        self.log = log
        self.heard = False      # a byte of the library came in this script
        self.pending = b''      # bytes taken back by unread()

    def speed(self):
        """The speed the library set on the device end of the line."""
        code = termios.tcgetattr(self.device_fd)[5]
        return SPEEDS.get(code, code)

    def unread(self, data):
        self.pending = data + self.pending

    def read(self, count, wait):
        if self.pending:
            data, self.pending = self.pending[:count], self.pending[count:]
            return data + (self.read(count - len(data), wait) if count > len(data) else b'')
        data = bytearray()
        end = time.monotonic() + wait
        while len(data) < count:
            left = end - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, count - len(data))
                if not chunk:
                    break
                data += chunk
        if data:
            self.heard = True
            self.log('<- ' + data.hex(' '))
        return bytes(data)

    def write(self, data):
        self.log('-> ' + data.hex(' '))
        os.write(self.fd, data)
        if not self.is_master:
            termios.tcdrain(self.fd)

    def drain(self, quiet):
        while self.read(4096, quiet):
            pass


class Failure(Exception):
    pass


def run(line, steps):
    for number, (verb, args) in steps:
        where = 'step %d (%s)' % (number, verb)
        opts = {a.split('=', 1)[0]: a.split('=', 1)[1] for a in args if '=' in a}
        flags = {a for a in args if '=' not in a and not a.startswith(('"', "'"))}
        texts = [text_arg(a) for a in args if a.startswith(('"', "'", '='))]
        if 'wait' in opts:
            wait = float(opts['wait']) / 1000
        else:
            wait = DEFAULT_WAIT if line.heard else FIRST_WAIT

        def expect(want):
            got = line.read(len(want), wait)
            if got != want:
                raise Failure('%s: expected %s, got %s' % (where, want.hex(' '), got.hex(' ')))

        if verb == 'expect':
            expect(bytes.fromhex(''.join(a for a in args if '=' not in a)))
        elif verb == 'expect-byte':
            expect(bytes.fromhex(args[0]))
        elif verb == 'expect-frame':
            payload = b''.join(texts)
            expect(native_frame(payload, int(opts.get('form', 2))))
        elif verb == 'expect-syn':
            expect(syn_frame(b''.join(texts)))
        elif verb == 'expect-abecs':
            expect(syn_frame(texts[0] + abecs_fields(texts[1:]), stuffed=False))
        elif verb == 'expect-nothing':
            got = line.read(1, float(args[0]) / 1000)
            if got:
                raise Failure('%s: expected silence, got %s' % (where, got.hex(' ')))
        elif verb == 'expect-any':
            line.drain(float(args[0]) / 1000)
        elif verb == 'send':
            line.write(bytes.fromhex(''.join(args)))
        elif verb == 'send-text':
            line.write(b''.join(texts))
        elif verb == 'send-frame':
            length = int(opts['length']) if 'length' in opts else None
            line.write(native_frame(b''.join(texts), int(opts.get('form', 2)),
                                    'bad-check' in flags, 'bad-etx' in flags, length))
        elif verb == 'send-big-frame':
            code, count = texts[0], int(args[1])
            payload = code + b'A' * count
            line.write(native_frame(payload, 4 if len(payload) > 1529 else 2))
        elif verb == 'send-syn':
            line.write(syn_frame(b''.join(texts), 'bad-crc' in flags))
        elif verb == 'send-abecs':
            code, status = texts[0], texts[1]
            data = code + (b'' if status == b'-' else status) + abecs_fields(texts[2:])
            line.write(syn_frame(data, 'bad-crc' in flags, stuffed=False))
        elif verb == 'send-abecs-raw':
            line.write(syn_frame(b''.join(texts), 'bad-crc' in flags, stuffed=False))
        elif verb == 'expect-speed':
            want = int(args[0])
            deadline = time.monotonic() + wait
            speed = None
            while time.monotonic() < deadline:
                speed = line.speed()
                if speed == want:
                    break
                time.sleep(0.02)
            if speed != want:
                raise Failure('%s: expected speed %d, line has %s' % (where, want, speed))
        elif verb == 'include':
            run(line, parse(os.path.join(INCLUDE_DIR, args[0] + '.sim')))
        elif verb == 'touch':
            open(os.path.join(MARKER_DIR, args[0]), 'w').close()
            line.log('touched ' + args[0])
        elif verb == 'wait-file':
            path = os.path.join(MARKER_DIR, args[0])
            deadline = time.monotonic() + float(opts.get('wait', 60000)) / 1000
            while not os.path.exists(path):
                if time.monotonic() >= deadline:
                    raise Failure('%s: no file %s' % (where, args[0]))
                time.sleep(0.02)
        elif verb == 'sleep':
            time.sleep(float(args[0]) / 1000)
        elif verb in DEVICE_VERBS:
            DEVICE_VERBS[verb](line, args, opts, flags, texts, wait, where)
        else:
            raise Failure('%s: unknown step' % where)


# ---- device with state: file system and owner mode ---------------------------

import hashlib

FILES = {}


def read_native(line, wait, where):
    """One native frame of the library; returns code + data, after ACK."""
    head = line.read(3, wait)
    if len(head) < 3 or head[0] != STX:
        raise Failure('%s: expected a frame, got %s' % (where, head.hex(' ')))
    total = (head[1] << 8) | head[2]
    if head[1] == 0 and head[2] == 2:
        more = line.read(2, wait)
        head += more
        total = (more[0] << 8) | more[1]
        rest = line.read(total - 5, wait)
    else:
        rest = line.read(total - 3, wait)
    frame = head + rest
    check = 0
    for b in frame[:-1]:
        check ^= b
    if len(frame) != total or frame[-2] != ETX or check != frame[-1]:
        raise Failure('%s: broken frame %s' % (where, frame[:16].hex(' ')))
    line.write(bytes([ACK]))
    return frame[len(head):-2]


def fs_answer(state, code, data, flags, opts, where):
    if code == b'FS01':
        name = data[5:].decode('latin-1')
        if data[:1] == b'0':
            if name not in FILES:
                return b'4'
            content = FILES[name]
            state['reading'] = [content[i:i + 1500] for i in range(0, len(content), 1500)]
            state['content'] = content
            return b'0' + str(len(state['reading'])).encode()
        if opts.get('open-answer', '0') != '0':
            state['aborting'] = True
            return opts['open-answer'].encode()
        state.update(writing=name, buffer=b'', count=int(data[1:5]), blocks=[])
        return b'0'
    if code == b'FS02':
        if 'writing' in state:
            n = int(data[:4])
            if len(data) != 4 + n:
                raise Failure('%s: block announces %d bytes, carries %d' % (where, n, len(data) - 4))
            state['blocks'].append(n)
            state['buffer'] += data[4:]
            return b'0'
        block = state['reading'].pop(0)
        return b'0' + b'%04d' % len(block) + block
    if code == b'FS03':
        if state.pop('aborting', False):
            if data:
                raise Failure('%s: an abort carries data' % where)
            return b'0'
        if 'writing' in state:
            name, buffer = state.pop('writing'), state['buffer']
            if not data:
                return b'0'
            if len(state['blocks']) != state['count']:
                raise Failure('%s: %d blocks announced, %d sent' % (where, state['count'], len(state['blocks'])))
            if hashlib.sha256(buffer).digest() != data or 'refuse-digest' in flags:
                return b'2'
            FILES[name] = buffer
            return b'0'
        digest = hashlib.sha256(state['content']).digest()
        if 'bad-digest' in flags:
            digest = bytes([digest[0] ^ 1]) + digest[1:]
        return b'0' + digest
    if code == b'FS05':
        return b'0' if FILES.pop(data[1:].decode('latin-1'), None) is not None else b'1'
    if code == b'FS06':
        if data[:1] == b'0':
            state['listing'] = sorted(FILES)
            return b'0'
        if data[:1] == b'1':
            if not state['listing']:
                return b'2'
            name = state['listing'].pop(0)
            return b'01' + hashlib.sha256(FILES[name]).digest()[:20] + name.encode('latin-1')
        return b'0'
    raise Failure('%s: unexpected command %s' % (where, code))


def fs_serve(line, args, opts, flags, texts, wait, where):
    state = {}
    for _ in range(int(args[0])):
        payload = read_native(line, wait, where)
        code, data = payload[:4], payload[4:]
        answer = fs_answer(state, code, data, flags, opts, where)
        line.write(native_frame(code + answer, 2))
        if line.read(1, wait) != bytes([ACK]):
            raise Failure('%s: answer to %s not acknowledged' % (where, code))
    if 'blocks' in opts and 'blocks' in state:
        want = [int(n) for n in opts['blocks'].split(',')]
        if state['blocks'] != want:
            raise Failure('%s: blocks %s, want %s' % (where, state['blocks'], want))


def read_syn(line, wait, where):
    first = line.read(1, wait)
    if first != bytes([SYN]):
        raise Failure('%s: expected SYN, got %s' % (where, first.hex(' ')))
    body = bytearray()
    while True:
        b = line.read(1, wait)
        if not b:
            raise Failure('%s: SYN frame cut' % where)
        if b[0] == ETB:
            break
        body += b
    line.read(2, wait)
    plain, i = bytearray(), 0
    while i < len(body):
        if body[i] == DC3:
            plain.append(body[i + 1] - 0x20)
            i += 2
        else:
            plain.append(body[i])
            i += 1
    line.write(bytes([ACK]))
    return bytes(plain)


def expect_owner_signature(line, args, opts, flags, texts, wait, where):
    modulus = int(args[0], 16)
    caller = bytes.fromhex(args[1])
    challenge = texts[0] if texts else text_arg(args[2])
    message = read_syn(line, wait, where)
    if message[:9] != b'OL3259128' or len(message) != 9 + 256:
        raise Failure('%s: not an activation message: %r' % (where, message[:16]))
    block = pow(int(message[9:], 16), 65537, modulus).to_bytes(128, 'big')
    if (block[:2] != b'\x00\x02' or 0 in block[2:99] or block[99] != 0
            or block[100:112] != caller or block[112:] != challenge):
        raise Failure('%s: signed block wrong: %s' % (where, block.hex()))


def read_native_frame(line, wait, where):
    """One native frame of the library (two-byte length), not acknowledged."""
    head = line.read(3, wait)
    if len(head) < 3 or head[0] != STX:
        raise Failure('%s: expected a frame, got %s' % (where, head.hex(' ')))
    total = (head[1] << 8) | head[2]
    frame = head + line.read(total - 3, wait)
    if len(frame) != total or frame[-2] != ETX:
        raise Failure('%s: broken frame %s' % (where, frame[:16].hex(' ')))
    return frame[3:-2]


def answer_frames(line, args, opts, flags, texts, wait, where):
    """Answers every frame carrying CODE with the single byte BYTE until the
    library stays quiet for quiet= ms or sends something else; fails past
    max= frames."""
    code, reply = texts[0], bytes.fromhex(args[1])
    quiet, most = float(opts.get('quiet', 3000)) / 1000, int(opts.get('max', 10))
    count = 0
    while True:
        first = line.read(1, wait if count == 0 else quiet)
        if not first:
            break
        line.unread(first)
        if first[0] != STX and count > 0:
            break
        payload = read_native_frame(line, wait, where)
        if payload[:4] != code:
            raise Failure('%s: expected %r, got %r' % (where, code, payload[:16]))
        count += 1
        if count > most:
            raise Failure('%s: still sending after %d frames' % (where, most))
        line.write(reply)
    if count == 0:
        raise Failure('%s: no frame' % where)
    line.log('answered %d frames' % count)


def expect_abecs_match(line, args, opts, flags, texts, wait, where):
    """An ABECS request whose data (command and fields) matches the regular
    expression TEXT as a whole; acknowledged."""
    import re
    message = read_syn(line, wait, where)
    if not re.fullmatch(texts[0], message):
        raise Failure('%s: %r does not match %r' % (where, message, texts[0]))


DEVICE_VERBS = {'fs-serve': fs_serve, 'expect-owner-signature': expect_owner_signature,
                'answer-frames': answer_frames, 'expect-abecs-match': expect_abecs_match}


def parse(path):
    steps = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            text = raw.strip()
            if not text or text.startswith('#'):
                continue
            words = shlex.split(text, posix=False)
            steps.append((number, (words[0], words[1:])))
    return steps


def run_script(line, path, log, started=None):
    steps = parse(path)
    line.drain(0.05)
    line.heard = False
    log('script ' + path)
    if started:
        open(started, 'w').close()
    try:
        run(line, steps)
    except Failure as failure:
        log('FAIL ' + str(failure))
        return str(failure)
    except Exception as error:   # a broken script must not end the simulator
        log('ERROR %r' % error)
        return 'script error: %r' % error
    log('done')
    return 'ok'


def serve(folder, log):
    master, slave = os.openpty()
    make_raw(slave)
    link = os.path.join(folder, 'port')
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    line = Line(master, log, is_master=True, device_fd=slave)
    open(os.path.join(folder, 'ready'), 'w').close()
    request = os.path.join(folder, 'next')
    while not os.path.exists(os.path.join(folder, 'stop')):
        if not os.path.exists(request):
            time.sleep(0.02)
            continue
        with open(request) as f:
            script = f.read().strip()
        if not script:
            time.sleep(0.02)
            continue
        outcome = run_script(line, script, log, os.path.join(folder, 'started'))
        # The request goes before the result shows: a runner that sees the
        # result may hand over its next request at once.
        os.remove(request)
        with open(os.path.join(folder, 'result.tmp'), 'w') as f:
            f.write(outcome + '\n')
        os.rename(os.path.join(folder, 'result.tmp'), os.path.join(folder, 'result'))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port')
    parser.add_argument('--serve')
    parser.add_argument('--include', help='folder of the scripts that include names')
    parser.add_argument('--log')
    parser.add_argument('--ready', help='file created once the line is open')
    parser.add_argument('script', nargs='?')
    options = parser.parse_args()
    log_file = open(options.log, 'a') if options.log else None

    def log(message):
        if log_file:
            log_file.write('%.3f %s\n' % (time.monotonic(), message))
            log_file.flush()

    global INCLUDE_DIR, MARKER_DIR
    if options.include:
        INCLUDE_DIR = options.include
    if options.serve:
        MARKER_DIR = options.serve
        return serve(options.serve, log)
    fd = os.open(options.port, os.O_RDWR | os.O_NOCTTY)
    make_raw(fd)
    line = Line(fd, log)
    if options.ready:
        open(options.ready, 'w').close()
    outcome = run_script(line, options.script, log)
    if outcome != 'ok':
        print('simulator: ' + outcome, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
