#!/usr/bin/env python3
"""Relays TCP connections from 127.0.0.1:<port> to 127.0.0.1:<target port>, bytes as they are.

    port_relay.py <port> <target port>

Prints "listening on <port>" once it listens. The gateway binds without SO_REUSEADDR,
so it could neither take a port that connections of the test before still linger on
nor leave the port to the next test's server while its own linger; the relay binds
as every other server of the tests does, and TLS stays the gateway's own.
"""
import asyncio
import errno
import sys


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    finally:
        writer.close()


async def main():
    port, target = int(sys.argv[1]), int(sys.argv[2])

    async def relay(client_reader, client_writer):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, writer), pipe(reader, client_writer))

    # The server of the test before may still be on its way out (nginx's workers end
    # after their master has been told to): wait a little for the port.
    for attempt in range(100):
        try:
            server = await asyncio.start_server(relay, "127.0.0.1", port, reuse_address=True)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or attempt == 99:
                raise
            await asyncio.sleep(0.1)
    print("listening on", port, flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
