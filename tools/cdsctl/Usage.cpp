#include "Commands.h"

namespace cdsctl {

const char* usageText() {
    return R"(usage: cdsctl [--store PATH] COMMAND ...

Commands:
  seed FILE|-                   create devices, channels and settings records from a JSON
                                fixture; running it again gives the same store
  get REF                       print a channel's value
  set REF VALUE [--kind bool|int32|uint32|float] [--create]
                                write a channel (keeps its kind unless --kind is given;
                                creates a missing channel only with --create)
  ls [DEVICE]                   devices and their channels with values and alarm flags
  settings get KEY [--binary]   a settings record as JSON (or its raw wire bytes)
  settings set KEY [FILE|-] [--binary] [--if-version N]
                                store a settings record from JSON (or wire bytes); reads
                                standard input without FILE; with --if-version, only while
                                the record is still at version N (0: not stored yet)
  settings version KEY          the record's version, 0 when not stored; every change of the
                                record moves it
  settings ls                   the keys of the stored settings records
  watch                         print every change of the store until SIGINT or SIGTERM
  audit [--json]                the audit records, oldest first

REF is DEVICE:CHANNEL; DEVICE is a numeric device id, optionally followed by /-separated
child device names: 20/Environment:PowerDistribution.Measure.Temperature

A conditional edit reads the version before the record, so that a change in between refuses
the write rather than being overwritten:
  v=$(cdsctl settings version K) && cdsctl settings get K >k.json    (edit k.json)
  cdsctl settings set K k.json --if-version "$v"

A settings record holds at most 262144 bytes (256 KiB) as wire bytes, and a
KIV_SCHEDULE_SERVICE record at most 1000 schedules after its unused first element; settings
set and seed refuse larger records.

--store PATH selects the store (default: $CDS_STORE, else the card's store).
Exit status: 0 success, 1 missing device, channel or record, invalid input or a record that
changed since version N, 2 usage error.
)";
}

} // namespace cdsctl
