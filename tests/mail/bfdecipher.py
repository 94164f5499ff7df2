#!/usr/bin/python3
"""Reads an enciphered mail block as its recipient would.

    bfdecipher.py KEYHEX BLOCKFILE OUTFILE

Checks the block's frame (an empty line, the BEGIN marker, lines of 60
lower-case hex digits and a shorter last one, the END marker, CR LF line
ends), deciphers the digits with Blowfish-CBC under the key and a zero
initial vector, and writes OUTFILE:
    lines: the digit count of each line, comma-separated
    plain: the deciphered bytes in hex
or a single "error: ..." line. Keys of 4 to 56 bytes go through the
cryptography package, other lengths through OpenSSL's libcrypto directly.
"""

import ctypes
import ctypes.util
import os
import re
import sys
import warnings

BEGIN = b"\r\nOVALO ENCRYPTED EMAIL -- BEGIN\r\n"
END = b"OVALO ENCRYPTED EMAIL -- END\r\n"


def decipher(key, data):
    if 4 <= len(key) <= 56:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
            d = Cipher(algorithms.Blowfish(key), modes.CBC(bytes(8))).decryptor()
            return d.update(data) + d.finalize()
    lib = ctypes.CDLL(ctypes.util.find_library("crypto"))
    schedule = ctypes.create_string_buffer(18 * 4 + 4 * 256 * 4)
    lib.BF_set_key(schedule, len(key), key)
    out = ctypes.create_string_buffer(len(data))
    iv = ctypes.create_string_buffer(8)
    lib.BF_cbc_encrypt(data, out, ctypes.c_long(len(data)), schedule, iv, 0)
    return out.raw


def read(key, block):
    if not block.startswith(BEGIN) or not block.endswith(END):
        return ["error: markers"]
    lines = block[len(BEGIN):-len(END)].split(b"\r\n")
    if lines[-1] != b"":
        return ["error: no CR LF after the last line"]
    lines = lines[:-1]
    if not lines or any(not re.fullmatch(rb"[0-9a-f]+", l) or len(l) % 2 for l in lines):
        return ["error: digits"]
    if any(len(l) != 60 for l in lines[:-1]) or len(lines[-1]) > 60:
        return ["error: line lengths %s" % [len(l) for l in lines]]
    data = bytes.fromhex(b"".join(lines).decode())
    if len(data) % 8:
        return ["error: not whole blocks"]
    return ["lines: " + ",".join(str(len(l)) for l in lines), "plain: " + decipher(key, data).hex()]


key = bytes.fromhex(sys.argv[1])
with open(sys.argv[2], "rb") as f:
    result = read(key, f.read())
with open(sys.argv[3] + ".tmp", "w") as f:
    f.write("\n".join(result) + "\n")
os.replace(sys.argv[3] + ".tmp", sys.argv[3])
