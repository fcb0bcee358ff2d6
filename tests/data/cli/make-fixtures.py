#!/usr/bin/env python3
# Writes the parameter files and scenarios of this folder. The expected blocks after write
# are derived here from the rule, not from the tool: the servo keeps every byte the editor
# does not own, the owned fields come from the file, and ModeFlags bit 0 flips exactly when
# bit 1 changes.
import json, os
D=os.path.dirname(os.path.abspath(__file__))
os.makedirs(D, exist_ok=True)

def word(b, off, v):
    b[off] = v >> 8; b[off+1] = v & 0xFF

def name(b, text):
    t = text.encode().ljust(8, b'*')
    b[64:72] = t

# --- kind-3 servo as it sits in the adapter: every byte the tool doesn't own is distinctive
servo = bytearray(((0x11 + 7*i) & 0xFF) for i in range(95))
word(servo, 0, 12862); word(servo, 2, 5512)        # standard range 1
servo[4] = 120; servo[5] = 0x77                    # AngleCopy out of step on purpose
servo[6] = 138                                     # neutral +10
word(servo, 10, 300); word(servo, 39, 400); word(servo, 41, 500); word(servo, 43, 550)
servo[12] = 0x20                                   # sensitivity level 1
servo[15] = 180; servo[17] = 190; servo[18] = 200; servo[19] = 210
servo[37] = 0xC2                                   # overload on, keep position, inverted, bit 0 clear
servo[38] = 0x05                                   # SetSelect: set 1 shown
servo[48] = 1; servo[49] = 6; servo[50] = 21       # 2021/6/1
servo[53:59] = bytes([153, 14, 102, 49, 74, 102])
name(servo, 'ALPHA')

# --- a parameter file for it: settings in their canonical form, every other byte 0xEE
settings = bytearray([0xEE]*95)
word(settings, 0, 6431); word(settings, 2, 2756)   # narrow band limits
settings[4] = 200; settings[5] = 200
settings[6] = 108                                  # neutral -20
for off in (10, 39, 41, 43): word(settings, off, 450)
settings[12] = 0x30                                # level 2
settings[15] = 210; settings[17] = 230; settings[18] = 230; settings[19] = 230
settings[37] = 0xF8                                # overload, go neutral, soft start, NB, not inverted
settings[53:59] = bytes([200, 20, 130, 60, 90, 100])
settings[48] = 2; settings[49] = 2; settings[50] = 22   # a real date (2022/2/2), never written

# What the servo must hold after write: its own block, the file's settings laid over it.
written = bytearray(servo)
for off in list(range(0, 7)) + [10, 11, 12, 15, 17, 18, 19] + list(range(39, 45)) + list(range(53, 59)):
    written[off] = settings[off]
# ModeFlags: bits 1..7 from the file; bit 0 flips exactly when bit 1 changes.
bit1_changes = (servo[37] & 2) != (settings[37] & 2)
written[37] = (settings[37] & 0xFE) | ((servo[37] & 1) ^ (1 if bit1_changes else 0))
assert written[37] == 0xF9

# --- kind-4 servo and its file
k4 = bytearray(((0xA3 + 11*i) & 0xFF) for i in range(95))
k4[37] = 0x00; k4[18] = 150; k4[54] = 60
k4[48] = 17; k4[49] = 8; k4[50] = 22
name(k4, 'K4SERVO')
k4set = bytearray([0x55]*95)
k4set[37] = 0x02; k4set[18] = 240; k4set[54] = 35
k4set[48] = 3; k4set[49] = 3; k4set[50] = 23            # 2023/3/3, never written
k4written = bytearray(k4)
k4written[37] = 0x03; k4written[18] = 240; k4written[54] = 35

for fn, data in [('servo.svo', servo), ('settings.svo', settings), ('written.svo', written),
                 ('kind4.svo', k4), ('kind4-settings.svo', k4set), ('kind4-written.svo', k4written),
                 ('short.svo', settings[:94])]:
    open(os.path.join(D, fn), 'wb').write(bytes(data))

def scen(fn, obj):
    open(os.path.join(D, fn), 'w').write(json.dumps(obj, indent=2) + '\n')

H = servo.hex().upper()
K = k4.hex().upper()
scen('servo.json', {"servo": {"block": H}})
scen('kind4.json', {"servo": {"kind": 4, "version": [2, 0, 7], "block": K}})
scen('kind2.json', {"servo": {"kind": 2, "version": [1, 15, 0], "block": H}})
scen('no-servo.json', {"servo": {"present": False}})
scen('no-adapter.json', {"adapter": {"present": False}})
scen('late-adapter.json', {"adapter": {"present": False, "product": "Late Programmer"},
                           "servo": {"block": H},
                           "events": [{"after_ms": 10, "do": "insert-adapter"}]})
scen('fresh-adapter.json', {"adapter": {"marker": 0}, "servo": {"block": H}})
scen('bad-marker.json', {"adapter": {"marker": 7}, "servo": {"block": H}})
scen('identity-fails.json', {"servo": {"block": H}, "faults": [{"command": 138, "effect": "no-reply"}]})
scen('block-fails.json', {"servo": {"block": H}, "faults": [{"command": 205, "nth": 2, "effect": "error-byte"}]})
scen('write-fails.json', {"servo": {"block": H}, "faults": [{"command": 203, "nth": 2, "effect": "status-0"}]})
scen('no-restore.json', {"servo": {"block": H, "restores": False}})
scen('made-2020-4.json', {"servo": {"block": H, "made": [2020, 4, 30]}})
scen('made-2020-5.json', {"servo": {"block": H, "made": [2020, 5, 1]}})
# Control characters from the device must not reach the terminal.
esc = bytearray(servo); esc[64:72] = b'AB\x1b[2JCD'
scen('escapes.json', {"adapter": {"product": "Prog\u001b]0;x\u0007"}, "servo": {"block": esc.hex().upper()}})

# --- firmware texts: header, one erase line, two data records, the end record
def rec(addr, data, typ=0):
    b = [len(data), addr >> 8, addr & 0xFF, typ] + list(data)
    return ':' + ''.join('%02X' % x for x in b + [(-sum(b)) & 0xFF])

fw = ['@0102ALPHA   ', '$A55A', rec(0, range(16)), rec(0x10, [0x10, 0x11, 0x12, 0x13]), ':00000001FF']
def text(fn, lines):
    open(os.path.join(D, fn), 'w', newline='').write('\r\n'.join(lines) + '\r\n')
text('firmware.txt', fw)
bad = list(fw); bad[3] = bad[3][:11] + 'ZZ' + bad[3][13:]   # columns 12-13 of line 3
text('firmware-bad-hex.txt', bad)
nohdr = list(fw); nohdr[0] = '#0102ALPHA   '
text('firmware-no-header.txt', nohdr)
