"""A stand-in for the web service and its CAS sign-on server, over HTTPS.

Usage: fake_web_service.py CERT KEY CONFIG LOG PORTFILE
The configuration (JSON) names the accepted sign-on and the replies; every
request is appended to LOG as one JSON line. The chosen port is written to
PORTFILE once the server listens on 127.0.0.1.
"""
import json
import ssl
import sys
import urllib.parse
from xml.sax.saxutils import escape
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, CONFIG, LOG, PORTFILE = sys.argv[1:6]

DEFAULTS = {
    "user": "farmer",
    "password": "secret",
    "location": "https://sso.test/cas/rest/tickets/TGT-1-abcdef-cas",
    "validate": "success",
    "org": "NorthFarm",
    "orgpassword": "maint-pw",
    "replies": {},
}


def config():
    with open(CONFIG) as f:
        c = dict(DEFAULTS)
        c.update(json.load(f))
        return c


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body):
        parsed = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": parsed.path,
            "rawquery": parsed.query,
            "query": dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)),
            "body": dict(urllib.parse.parse_qsl(body, keep_blank_values=True)),
            "agent": self.headers.get("User-Agent", ""),
            "type": self.headers.get("Content-Type", ""),
        }
        with open(LOG, "a") as f:
            f.write(json.dumps(entry) + "\n")
        return entry

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        e = self.record(body)
        c = config()
        if e["path"] == "/cas/rest/tickets/":
            if e["body"].get("username") == c["user"] and e["body"].get("password") == c["password"]:
                self.reply(201, "created", [("Location", c["location"])])
            else:
                self.reply(401, "refused")
        elif e["path"].startswith("/cas/rest/tickets/TGT-"):
            self.reply(200, "ST-1-servicetick")
        else:
            self.reply(404, "")

    def do_GET(self):
        e = self.record("")
        c = config()
        p = e["path"]
        q = e["query"]
        if p in c["replies"]:
            self.reply(200, c["replies"][p])
        elif p == "/cas/serviceValidate":
            if c["validate"] == "success" and q.get("ticket") == "ST-1-servicetick":
                body = ("<cas:serviceResponse xmlns:cas='http://www.yale.edu/tp/cas'>"
                        "<cas:authenticationSuccess><cas:user>%s</cas:user>"
                        "<cas:qcx_user>%s</cas:qcx_user><cas:qcx_password>%s</cas:qcx_password>"
                        "</cas:authenticationSuccess></cas:serviceResponse>" % (escape(c["user"]), escape(c["org"]), escape(c["orgpassword"])))
            else:
                body = ("<cas:serviceResponse xmlns:cas='http://www.yale.edu/tp/cas'>"
                        "<cas:authenticationFailure code='INVALID_TICKET'>no</cas:authenticationFailure>"
                        "</cas:serviceResponse>")
            self.reply(200, body)
        elif p == "/zrv/login":
            ok = q.get("orgname") == c["org"] and q.get("password") == c["orgpassword"]
            self.reply(200, json.dumps({"success": ok, "ticket": "TK-1" if ok else ""}))
        elif p == "/zrv/logoff":
            self.reply(200, "{}")
        elif p == "/zrv/getmember":
            self.reply(200, json.dumps({"success": True, "data": {"orgID": "ORG-7"}}))
        elif p == "/zrv/agsetdevice":
            self.reply(200, json.dumps({"success": True}))
        elif p == "/zrv/getmembers":
            self.reply(200, json.dumps({"members": []}))
        elif p == "/zrv/setmember":
            self.reply(200, json.dumps({"success": 1}))
        else:
            self.reply(404, "")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
