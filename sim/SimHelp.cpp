/*
 * Holds the usage text qvm-sim prints for --help: its options, the registers served, the registers
 * file format and the report lines on standard output.
 */
#include "SimHelp.h"

namespace qvm::sim {

// Returns a view of a string literal, which has static storage, so the view stays valid for the
// whole run and nothing is allocated. The text restates behaviour set elsewhere, so it must change
// with that code. The report formats are the lines RequestServer builds. The baud list is
// kBaudRates in SimOptions.cpp. The 2 ms is kRequestGapMs. Exception 11 is what ServeTcp sends for
// an unknown unit id. The refusal of --silent-slave with --tcp is checked in ParseSimOptions.
std::string_view SimHelp() {
    return R"(Usage: qvm-sim [OPTION]...
A QVM temperature and humidity display device, a Modbus RTU slave
(libmodbus), on a new pseudo-terminal; or with --tcp the devices behind a
Modbus TCP gateway.

Options:
  --link PATH          make PATH a symlink to the terminal; removed on exit
  --tcp PORT           serve Modbus TCP on 127.0.0.1:PORT (0: a free port)
                       with libmodbus's TCP server, as a gateway in front of
                       the devices: the unit id is the slave address, and a
                       unit id no device has gets exception 11 (no answer
                       from the device behind the gateway). No terminal; the
                       crc fault does not apply
  --slaves LIST        slave addresses to answer, comma-separated, 1-247
                       (default 1); each is a device with its own registers
  --silent-slave N     one of --slaves that falls silent at each odd SIGUSR1
                       and answers again at each even one, as a device
                       unplugged from the line and plugged in again; each
                       change is reported (not with --tcp)
  --baud N             1200 2400 4800 9600 14400 19200 38400 57600 115200
                       (default 19200)
  --parity E|O|N       (default E)
  --data N             data bits, 5-8 (default 8)
  --stop 1|2           stop bits (default 1); the line settings are only
                       reported, unless --strict-line
  --strict-line        answer only while the terminal is set to the device's
                       own baud rate and parity, and stay silent otherwise,
                       as a device on a mismatched line does. A
                       pseudo-terminal keeps the baud rate and whether the
                       parity is odd, but not whether parity is on (even and
                       none look alike) nor the data bits; stop bits never
                       matter, as a receiver checks only the first
  --echo               hand every byte the master sends straight back before
                       any reply, as a 2-wire RS-485 adapter without echo
                       suppression does (what arrives within 2 ms counts as
                       one request)
  --version TEXT       version text served from holding register 8000
                       (default "2.10\r\nTH-20"; escapes \r \n \t \\ \xHH)
  --registers FILE     initial register values, see below
  --fault KIND         repeatable:
                         silent            never answer
                         crc[:N]           corrupt the CRC of every Nth reply
                                           (default every reply)
                         exception:FROM-TO[:CODE]
                                           exception CODE (default 2) for any
                                           read or write touching registers
                                           FROM..TO
                         ignore-writes:FROM-TO
                                           answer a write to FROM..TO as done
                                           but keep the old value
                         delay:MS          answer MS milliseconds late
                         stray             one byte 0x00 right after each
                                           reply, in the same write
  --steady             no drift of temperature and humidity
  --timestamps         end each request line with " at=S", the seconds
                       since the start when the request came, and follow
                       each reply with "replied at=S", when its last byte
                       went (microseconds)
  --help               this text

Registers served: input registers 0 (temperature) and 10 (humidity), which
drift slowly unless --steady; holding registers 100-125, 1000-1013,
2000-2036, 2200-2236, 3000-3002, and 8000 (low byte: number n of text
registers) with the version text at 8001..8000+n, two characters per
register, first in the high byte. 8000 on is read-only. Any other register
gives exception 2; a function other than 3, 4 and 6 gives exception 1.
A write to 1004 or 1005 also changes what 1011 or 1013 report.

Registers file: one setting per line, `[SLAVE/][holding:|input:]REGISTER
VALUE` (holding when no prefix), numbers decimal or 0x hex, VALUE
-32768..65535; `#` starts a comment. A line is applied to every slave, or
with SLAVE/ (5/input:0 231) to that one only, after the factory values
(1000 = the slave's own address) and the version text. A bad line stops
the simulator with "FILE:LINE: reason" and exit code 2.

Standard output, one line each, flushed at once:
  /dev/pts/N                                  first line: the terminal
  tcp://127.0.0.1:1502                        ... or with --tcp the gateway
  accepted connection                         a master connected (--tcp)
  closed connection                           a master went (--tcp)
  ready slaves=1,5 line=19200,8E1             serving from now on
  silenced slave=5                            SIGUSR1 (--silent-slave)
  answering slave=5                           SIGUSR1 again
  read fc=3 slave=1 reg=1000 count=2          a read (fc=4: input registers)
  write fc=6 slave=1 reg=1004 value=5         a write
  request fc=16 slave=1 exception=1           a function not served
  ignored slave=3                             a frame for another address
  silent baud=9600 parity=even/none           a frame on a mismatched line
                                              (--strict-line)
  bad-frame slave=1 error=Invalid CRC         a frame libmodbus refused
  replied at=1.234567                         a reply sent (--timestamps)
A request line may end with " exception=C" (the reply was exception C),
then " fault=K" for each fault applied: exception, silent, crc, delay, stray,
ignore-writes, then " at=S" with --timestamps.

Stops on SIGTERM or SIGINT (exit 0) and when its standard output is closed.
Exit code 2: bad command line or registers file; 1: other failures.
)";
}

} // namespace qvm::sim
