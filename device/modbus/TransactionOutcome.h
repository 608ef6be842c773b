#pragma once

namespace qvm {

// How one transaction with the device ended. The link's result codes fold
// several of these into -1; the frame trace, the link statistics and the
// worker's wait for late replies need them apart. An exception is an
// answer: the device heard the request and said why it will not do it.
enum class TransactionOutcome {
    Ok,
    NotSent,         // refused before anything was sent: a count no reply can hold
    NoPort,          // no port open
    PlatformFailure, // the platform failed the write or the read: the device hung up or went away
    Timeout,         // the reply was short within the reply timeout (-4)
    BadCrc,          // a complete reply with a wrong CRC
    NotTheAnswer,    // a complete reply with a good CRC that answers another request
    Exception,       // the device answered, refusing the request with an exception code
};

} // namespace qvm
