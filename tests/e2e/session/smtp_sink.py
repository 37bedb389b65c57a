#!/usr/bin/python3
"""A real SMTP server on loopback for the session tests.

Usage: smtp_sink.py DIR
Listens on 127.0.0.1 at a port the kernel picks, writes that port to
DIR/smtp.port, and stores every message it accepts as DIR/mail-N.txt: one
"X-RcptTo:" line per envelope receiver, an "X-MailFrom:" line, then the
message as received.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        lines = [f"X-MailFrom: {envelope.mail_from}"]
        lines += [f"X-RcptTo: {rcpt}" for rcpt in envelope.rcpt_tos]
        content = envelope.original_content or envelope.content
        if isinstance(content, str):
            content = content.encode("utf-8", "replace")
        path = os.path.join(self.directory, f"mail-{self.count}.txt")
        with open(path + ".tmp", "wb") as out:
            out.write(("\n".join(lines) + "\n").encode())
            out.write(content)
        os.rename(path + ".tmp", path)
        return "250 OK"


async def main(directory):
    loop = asyncio.get_running_loop()
    sink = Sink(directory)
    server = await loop.create_server(lambda: SMTP(sink), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(directory, "smtp.port.tmp"), "w") as out:
        out.write(f"{port}\n")
    os.rename(os.path.join(directory, "smtp.port.tmp"), os.path.join(directory, "smtp.port"))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
