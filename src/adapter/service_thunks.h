#pragma once
// The Unicode JobRecord of an ANSI job and the 32 service thunks in its slots. A thunk
// finds its adapter through the record's context, hands the host its own records back
// through their host links, calls the host's service of the current set, and translates
// what the host returns.
#include "tgzexport.h"

namespace tgz {

class AnsiExportAdapter;

// A new 138-byte Unicode JobRecord for the host's record: the adapter as context, the
// host's job value, a thunk in every slot the host's declared size covers (null beyond it).
// Null when memory runs out.
JobRecord* BuildUnicodeJobRecord(AnsiExportAdapter* adapter, const JobRecord* host);

}  // namespace tgz
