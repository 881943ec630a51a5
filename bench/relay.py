#!/usr/bin/python3
"""A TCP relay for bench_stations --bridge: stands between a site broker's bridge and the
central broker, so that the bench can cut that one link.

    relay.py LISTEN_PORT TARGET_PORT

SIGUSR1: every connection is dropped and new ones are refused (the port is closed).
SIGUSR2: the port listens again. Each change is told on stdout.
"""
import asyncio
import signal
import sys


async def main(listen_port, target_port):
    loop = asyncio.get_running_loop()
    writers = set()
    state = {"server": None}

    async def pipe(reader, writer):
        try:
            while data := await reader.read(65536):
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        writers.update((client_writer, server_writer))
        await asyncio.gather(pipe(client_reader, server_writer),
                             pipe(server_reader, client_writer))
        writers.difference_update((client_writer, server_writer))

    async def listen():
        state["server"] = await asyncio.start_server(serve, "127.0.0.1", listen_port,
                                                     reuse_address=True)
        print("relay: listening", flush=True)

    def cut():
        if state["server"] is not None:
            state["server"].close()
            state["server"] = None
        for w in list(writers):
            w.transport.abort()
        writers.clear()
        print("relay: cut", flush=True)

    def mend():
        if state["server"] is None:
            loop.create_task(listen())

    loop.add_signal_handler(signal.SIGUSR1, cut)
    loop.add_signal_handler(signal.SIGUSR2, mend)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    await listen()
    await stop


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2])))
