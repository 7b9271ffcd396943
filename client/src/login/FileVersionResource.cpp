/*
 * Instantiates the client's file version resource from the four parts of kClientFileVersion.
 */
#include "client/FileVersion.h"

namespace KorvelClient {

KORVEL_FILE_VERSION_RESOURCE(kClientFileVersionResource, kClientFileVersion[0], kClientFileVersion[1],
                             kClientFileVersion[2], kClientFileVersion[3]);

}  // namespace KorvelClient
