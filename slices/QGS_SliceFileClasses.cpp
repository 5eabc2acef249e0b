// The registry of the process, holding every slice-file class of this library.
#include "slices/QGS_DirectMeshSlicing.h"
#include "slices/QGS_BINVOX.h"
#include "slices/QGS_CLF.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_CLS.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SLM.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_SliceFile_Derived.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "slices/QGS_USF.h"

// Registers one factory lambda for each slice-file class under its class identifier, and hands out
// the finished table by reference. Every factory takes a stream, an ownership flag, a progress
// handler and a slice manager, and passes all four unchanged to a constructor. Format readers and
// the grouped or derived files share that signature, so a caller holding an identifier and a
// stream can create either kind the same way. The table is filled during the first call, and later
// calls return the same object.
TQGS_SliceFileClassRegistrator& SliceFileClassRegistrator() {
  // A function-local static is initialised once, even when several threads make the first call
  // together. It also lets static initialisers in other source files use the registry, because it
  // is built on demand rather than in link order. If a registration throws, the static stays
  // uninitialised and the next call starts again.
  static TQGS_SliceFileClassRegistrator registrator = [] {
    // The table is filled as a local, so no caller can see it half complete. Code run in here must
    // not call SliceFileClassRegistrator(), because re-entering the initialisation of a static is
    // undefined behaviour.
    TQGS_SliceFileClassRegistrator r;
    // The lambda captures nothing, so it holds no reference to r and stays usable after r is gone.
    // Its body runs when a file is created, not at registration.
    r.RegisterClass(QGS_CLASS_SLI, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      // Ownership of the new file passes to the caller. If the constructor throws, make_unique
      // frees the memory and the exception goes on to the caller.
      return std::make_unique<TQGS_SLIFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_CLI, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_CLIFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_SLC, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SLCFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_SSL, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SSLFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_CLS, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_CLSFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_SLM, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SLMFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_CLF, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_CLFFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_BINVOX, [](TStream* stream, bool owns, TProgressHandler* progress,
                                         const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_BINVOXFile>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_USF, [](TStream* stream, bool owns, TProgressHandler* progress,
                                      const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_USFFile>(stream, owns, progress, manager);
    });
    // The manager matters here: the stream holds XML that names the members by UUID, and the
    // constructor looks each one up. With a null manager or an unknown UUID it throws, so the
    // members must be in the manager before the group is opened.
    r.RegisterClass(QGS_CLASS_GROUPED, [](TStream* stream, bool owns, TProgressHandler* progress,
                                          const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SliceFile_Grouped>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_EXPORTPREPARATION,
                    [](TStream* stream, bool owns, TProgressHandler* progress,
                       const IQGS_SliceManagerInterface* manager) {
                      return std::make_unique<TQGS_SliceFile_ExportPreparation>(stream, owns,
                                                                                progress, manager);
                    });
    r.RegisterClass(QGS_CLASS_DIRECTMESHSLICING,
                    [](TStream* stream, bool owns, TProgressHandler* progress,
                       const IQGS_SliceManagerInterface* manager) {
                      return std::make_unique<TQGS_SliceFile_DirectMeshSlicing>(stream, owns,
                                                                                progress, manager);
                    });
    // The identifier must equal what GetClassID() of the class returns. If the two drift apart, a
    // file recreated from its own identifier comes back as another class.
    r.RegisterClass(QGS_CLASS_BOOLEAN, [](TStream* stream, bool owns, TProgressHandler* progress,
                                          const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SliceFile_Boolean>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_INTERSECTION,
                    [](TStream* stream, bool owns, TProgressHandler* progress,
                       const IQGS_SliceManagerInterface* manager) {
                      return std::make_unique<TQGS_SliceFile_Intersection>(stream, owns, progress,
                                                                           manager);
                    });
    // The factory has no argument for the tolerance, because the stream constructor reads such
    // parameters from the XML.
    r.RegisterClass(QGS_CLASS_REDUCEDPOINTS,
                    [](TStream* stream, bool owns, TProgressHandler* progress,
                       const IQGS_SliceManagerInterface* manager) {
                      return std::make_unique<TQGS_SliceFile_ReducedPoints>(stream, owns,
                                                                            progress, manager);
                    });
    r.RegisterClass(QGS_CLASS_OFFSET, [](TStream* stream, bool owns, TProgressHandler* progress,
                                         const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SliceFile_Offset>(stream, owns, progress, manager);
    });
    r.RegisterClass(QGS_CLASS_MIRROREDXY,
                    [](TStream* stream, bool owns, TProgressHandler* progress,
                       const IQGS_SliceManagerInterface* manager) {
                      return std::make_unique<TQGS_SliceFile_MirroredXY>(stream, owns, progress,
                                                                         manager);
                    });
    r.RegisterClass(QGS_CLASS_THINWALLS, [](TStream* stream, bool owns, TProgressHandler* progress,
                                            const IQGS_SliceManagerInterface* manager) {
      return std::make_unique<TQGS_SliceFile_ThinWalls>(stream, owns, progress, manager);
    });
    return r;
  }();
  // The reference is not const, so a class registered later through it is seen by the whole
  // process.
  return registrator;
}
