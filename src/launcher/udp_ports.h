// UDP port probing for netplay endpoints: throw-away sockets check that a
// local port can be bound before the launcher announces it, and helpers read
// and rewrite the port part of "address:port" endpoint texts.
#pragma once

extern "C" {
// Marks the socket layer as started; 0 on the first call, the flag afterwards.
int duv_net_startup(void);
// 1 when a UDP socket binds to the wildcard address at port (1..65535).
int launcher_udp_port_available(int port);
// First bindable port in base .. base+span-1 (never past 65535), -1 when none.
// A base outside 1..65535 becomes 7777, a span of 0 or less 32.
int launcher_udp_find_free_port(int base_port, int span);
// "0.0.0.0:<port>" with the first free port of the guest range (7778..7809);
// -1 (buffer untouched) when none is free or the buffer is null or under 16
// bytes.
int launcher_udp_prepare_guest_bind(char *out, int out_size);
// Moves the guest range to first_port .. first_port+count-1; a first port
// outside 1..65535 or a count of 0 or less restores 7778..7809. Tests point
// it at ports the system handed them, so runs sharing a machine never
// contend for the same ports.
void launcher_udp_set_guest_ports(int first_port, int count);
// The port after the last colon, 7777 when missing or outside 1..65535.
int launcher_endpoint_port(const char *endpoint);
// Rewrites endpoint as "<address>:<port>" keeping its address; 0 or -1.
int launcher_endpoint_set_port(char *endpoint, int size, int port);
}
