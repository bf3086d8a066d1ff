#!/usr/bin/python3
"""A speech server for the screen-reader tests that says nothing: it speaks enough of
the Speech Synthesis Interface Protocol (what speech-dispatcher speaks on its socket)
for a screen reader to connect and send it what to say, and writes each message it
was given, one a line, to a file instead of speaking it.

  silent_speech_server.py SOCKET LOG

Listens on the Unix socket SOCKET (clients find it through SPEECHD_ADDRESS=
unix_socket:SOCKET) until it is killed.
"""

import itertools
import os
import socketserver
import sys
import threading

ids = itertools.count(1)
log_lock = threading.Lock()


def reply(code, lines, text):
    out = "".join("%d-%s\r\n" % (code, line) for line in lines)
    return (out + "%d %s\r\n" % (code, text)).encode("utf-8")


class Client(socketserver.StreamRequestHandler):
    def log(self, kind, text):
        with log_lock, open(self.server.log_path, "a", encoding="utf-8") as f:
            f.write("%s %s\n" % (kind, text.replace("\n", " ")))

    def queued(self):
        return reply(225, [str(next(ids))], "OK MESSAGE QUEUED")

    def answer(self, line):
        words = line.split(" ")
        command = words[0].upper()
        rest = " ".join(words[1:])
        if command == "SPEAK":
            self.wfile.write(reply(230, [], "OK RECEIVING DATA"))
            data = []
            for raw in self.rfile:
                text = raw.decode("utf-8", "replace").rstrip("\r\n")
                if text == ".":
                    break
                data.append(text[1:] if text.startswith("..") else text)
            self.log("speak", " ".join(data))
            return self.queued()
        if command in ("CHAR", "KEY", "SOUND_ICON"):
            self.log(command.lower(), rest)
            return self.queued()
        if command == "HISTORY":
            return reply(245, ["1"], "OK CLIENT ID SENT")
        if command == "LIST":
            what = words[1].upper() if len(words) > 1 else ""
            if what == "OUTPUT_MODULES":
                return reply(250, ["silent"], "OK MODULE LIST SENT")
            if what == "SYNTHESIS_VOICES":
                return reply(249, ["silent\ten\tnone"], "OK VOICE LIST SENT")
            return reply(249, ["MALE1"], "OK VOICE LIST SENT")
        if command == "GET":
            return reply(251, ["silent" if "MODULE" in rest.upper() else "50"], "OK GET RETURNED")
        if command == "QUIT":
            return None
        return reply(200, [], "OK")

    def handle(self):
        for raw in self.rfile:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if not line:
                continue
            out = self.answer(line)
            if out is None:
                self.wfile.write(reply(231, [], "HAPPY HACKING"))
                return
            self.wfile.write(out)


class Server(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    socket_path, log_path = argv[1], argv[2]
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    server = Server(socket_path, Client)
    server.log_path = log_path
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
