"""Capture files made byte by byte, for tshark to read: pcap of Ethernet II frames."""
import struct

PCAP_HEADER = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)  # Ethernet, 65535


def ipx_frame(socket_number, payload):
    """An Ethernet II frame that carries IPX to the broadcast node on `socket_number`."""
    ipx = (struct.pack(">HHBB", 0xFFFF, 30 + len(payload), 0, 4) + bytes(4) + b"\xff" * 6 +
           struct.pack(">H", socket_number) + bytes([0, 0, 0, 1]) +
           bytes([2, 0, 0, 0, 0, 5]) + struct.pack(">H", 0x4000))
    return b"\xff" * 6 + bytes([2, 0, 0, 0, 0, 5]) + struct.pack(">H", 0x8137) + ipx + payload


def udp_frame(port, payload):
    """An Ethernet II frame that carries UDP from 10.80.0.2 to 10.80.0.255 on `port` (no UDP
    checksum, as IPv4 allows)."""
    udp = struct.pack(">HHHH", port, port, 8 + len(payload), 0) + payload
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                         bytes([10, 80, 0, 2]), bytes([10, 80, 0, 255]))
    total = sum(struct.unpack(">10H", header))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    header = header[:10] + struct.pack(">H", ~total & 0xFFFF) + header[12:]
    return b"\xff" * 6 + bytes([2, 0, 0, 0, 0, 6]) + struct.pack(">H", 0x0800) + header + udp


def write_capture(path, frames):
    """A pcap of the given Ethernet frames, one a second."""
    out = PCAP_HEADER
    for i, frame in enumerate(frames):
        out += struct.pack("<IIII", 1000 + i, 0, len(frame), len(frame)) + frame
    with open(path, "wb") as f:
        f.write(out)


def write_ipx_capture(path, frames):
    """A pcap of Ethernet II frames that carry IPX: each (destination socket, payload)."""
    write_capture(path, [ipx_frame(socket_number, payload) for socket_number, payload in frames])
