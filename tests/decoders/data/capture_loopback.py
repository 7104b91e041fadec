#!/usr/bin/python3
"""Captures loopback TCP traffic with dumpcap into a file for tshark.

Arguments: the pcapng file, then the capture filter. Reports on stdout:
  Capturing on ...     dumpcap has opened the interface
  Packets: <n>         dumpcap has written n packets
  STOPPED              the capture has ended and the file is complete
Any line on stdin, or its end, stops the capture.
"""
import signal
import subprocess
import sys
import threading

dumpcap = subprocess.Popen(["dumpcap", "-i", "lo", "-f", " ".join(sys.argv[2:]), "-w", sys.argv[1]],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def relay():
    text = b""
    while True:
        chunk = dumpcap.stderr.read1(4096)
        if not chunk:
            break
        text += chunk.replace(b"\r", b"\n")
        while b"\n" in text:
            line, text = text.split(b"\n", 1)
            if line.strip():
                sys.stdout.write(line.decode(errors="replace").strip() + "\n")
                sys.stdout.flush()


reader = threading.Thread(target=relay, daemon=True)
reader.start()
sys.stdin.readline()
dumpcap.send_signal(signal.SIGINT)
try:
    dumpcap.wait(timeout=10)
except subprocess.TimeoutExpired:
    dumpcap.kill()
    dumpcap.wait()
reader.join(timeout=5)
sys.stdout.write("STOPPED\n")
sys.stdout.flush()
