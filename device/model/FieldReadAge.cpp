#include "FieldReadAge.h"

#include "DecodeRegisterMirror.h"

namespace qvm {

ReadAge FieldReadAge(ImageField field, const DATA_QVM& image, const GroupReads& reads, GroupReads::TimePoint now) {
    const FieldSource source = SourceOf(field, image.display_mode);
    bool known = false;
    switch (source.kind) {
    case FieldSource::Kind::Registers:
        return reads.Of(source.groups, now);
    case FieldSource::Kind::Fixed:
        known = reads.AnyRead();
        break;
    case FieldSource::Kind::Version:
        // The stored text has its quotes: empty only before the first read.
        known = !image.firmware.empty();
        break;
    }
    return {known ? ReadAge::Kind::Fresh : ReadAge::Kind::Unknown};
}

} // namespace qvm
