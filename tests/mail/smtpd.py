#!/usr/bin/python3
"""Loopback SMTP servers for the mail tests.

    smtpd.py DIR

DIR holds the certificates that smtp-start made. Starts one server per kind
on a free port of 127.0.0.1 and writes DIR/ports ("kind port" lines), then
serves until killed. Every accepted message is saved as DIR/mail/NNNN.eml
(the bytes as received) and DIR/mail/NNNN.txt, what Python's email package
(strict policy) reads in it, one "key: value" line each, byte values in hex.

Kinds:
  plain      no TLS; AUTH LOGIN and CRAM-MD5 offered without TLS
  loginonly  no TLS; only AUTH LOGIN offered
  tls        STARTTLS with a certificate for localhost from the trusted CA;
             AUTH LOGIN only after STARTTLS
  tlscram    the same, with AUTH CRAM-MD5 only after STARTTLS
  untrusted  STARTTLS with a certificate for localhost from an unknown CA
  wrongname  STARTTLS with a certificate for mail.invalid from the trusted CA
"""

import asyncio
import email
import email.policy
import email.utils
import hmac
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

USER = b"mailuser"
PASSWORD = b"Secret-Pa55word!"

folder = sys.argv[1]
mail = os.path.join(folder, "mail")
os.makedirs(mail, exist_ok=True)
counter = 0
lock = threading.Lock()


def summary(content, envelope, session, server):
    lines = [
        "mail_from: " + str(envelope.mail_from),
        "rcpt: " + ",".join(envelope.rcpt_tos),
        "auth: " + (session.auth_data.decode() if isinstance(session.auth_data, bytes) else "-"),
        "tls: " + ("yes" if session.ssl is not None else "no"),
    ]
    try:
        msg = email.message_from_bytes(content, policy=email.policy.strict)
    except Exception as error:  # a defect the strict policy refuses
        return lines + ["parse: " + type(error).__name__ + " " + str(error).replace("\n", " ")]
    lines.append("parse: ok")
    defects = list(msg.defects)
    for name in ("From", "To", "Subject", "Date", "MIME-Version", "Content-Type"):
        value = msg.get(name)
        lines.append(name + ": " + ("<none>" if value is None else str(value)))
    date = msg.get("Date")
    try:
        parsed = email.utils.parsedate_to_datetime(str(date))
        lines.append("date_utc_offset: " + str(parsed.utcoffset()))
    except Exception:
        lines.append("date_utc_offset: <invalid>")
    lines.append("content_type: " + msg.get_content_type())
    parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
    for i, part in enumerate(parts):
        defects += list(part.defects)
        data = part.get_payload(decode=True) or b""
        name = part.get_filename()
        lines.append("part%d: %s %s %s" % (i, part.get_content_type(), name or "-", data.hex()))
    lines.append("defects: " + (",".join(type(d).__name__ for d in defects) or "none"))
    return lines


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global counter
        content = envelope.original_content or envelope.content
        with lock:
            counter += 1
            number = counter
        base = os.path.join(mail, "%04d" % number)
        with open(base + ".eml", "wb") as f:
            f.write(content)
        text = "\n".join(summary(content, envelope, session, server)) + "\n"
        with open(base + ".tmp", "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(base + ".tmp", base + ".txt")
        return "250 Message accepted for delivery"


class TestSMTP(SMTP):
    async def auth_CRAM__MD5(self, _, args):
        challenge = ("<%d.%d@localhost>" % (os.getpid(), time.time_ns())).encode()
        response = await self.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False)
        user, _, digest = response.partition(b" ")
        expected = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        ok = user == USER and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD:
        return AuthResult(success=True, auth_data=auth_data.login)
    return AuthResult(success=False, handled=False)


class TestController(Controller):
    def factory(self):
        return TestSMTP(self.handler, **self.SMTP_kwargs)


def tls_context(name):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    return context


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


kinds = {
    "plain": dict(auth_require_tls=False, auth_exclude_mechanism=["PLAIN"]),
    "loginonly": dict(auth_require_tls=False, auth_exclude_mechanism=["PLAIN", "CRAM-MD5"]),
    "tls": dict(tls_context=tls_context("server"), auth_exclude_mechanism=["PLAIN", "CRAM-MD5"]),
    "tlscram": dict(tls_context=tls_context("server"), auth_exclude_mechanism=["PLAIN", "LOGIN"]),
    "untrusted": dict(tls_context=tls_context("untrusted"), auth_exclude_mechanism=["PLAIN", "CRAM-MD5"]),
    "wrongname": dict(tls_context=tls_context("wrongname"), auth_exclude_mechanism=["PLAIN", "CRAM-MD5"]),
}
controllers = []
ports = []
for kind, options in kinds.items():
    port = free_port()
    c = TestController(Handler(), hostname="127.0.0.1", port=port, server_hostname="localhost",
                       authenticator=authenticator, enable_SMTPUTF8=False, **options)
    c.start()
    controllers.append(c)
    ports.append("%s %d" % (kind, port))
with open(os.path.join(folder, "ports.tmp"), "w") as f:
    f.write("\n".join(ports) + "\n")
os.replace(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports"))
threading.Event().wait()
