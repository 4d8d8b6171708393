"""An authoring tool written independently of ours (Debian's python3-websockets): serves one
reader on an ephemeral loopback port and sends it the preview messages and hostile ones, in
order, then waits for the reader to leave."""
import asyncio
import json
import sys

import websockets

SCRIPT = open(sys.argv[1], encoding="utf-8").read()

MESSAGES = [
    json.dumps({"type": "xml", "data": SCRIPT, "focus": "start"}),
    json.dumps({"type": "focus", "data": "talk"}),
    b"\x00\x01\x02\x03\x04",
    "not json at all",
    json.dumps({"type": "xml"}),
    json.dumps(["xml", SCRIPT]),
    json.dumps({"type": "xml", "data": SCRIPT, "focus": 12}),
    json.dumps({"type": "xml", "data": "<episode><passage id='x'/></episode>"}),
    json.dumps({"type": "unknown", "data": "x"}),
    "x" * (8 * 1024 * 1024 + 1),
    json.dumps({"type": "xml", "data": SCRIPT.replace("Shall we go?", "Still here?")}),
]


async def serve(ws, path=None):
    for message in MESSAGES:
        await ws.send(message)
        await asyncio.sleep(0.05)
    await ws.wait_closed()
    stop.set_result(None)


async def main():
    global stop
    stop = asyncio.get_running_loop().create_future()
    async with websockets.serve(serve, "127.0.0.1", 0, max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"peer listening on {port}", flush=True)
        await stop


asyncio.run(main())
