/*
 * Writing and reading run the same VisitTaskRecord walk with a different visitor, and only writing
 * can report a failure.
 */
#include "datafiles/TaskElement.h"

#include "datafiles/ElementWalkers.h"

int WriteTaskNode(const CTaskRecord& task, CDataDocument& doc) {
    CElementWriter writer(doc);
    VisitTaskRecord(writer, task);
    doc.GoRoot(true);
    return writer.Rc();
}

int ReadTaskNode(CDataDocument& doc, CTaskRecord& task) {
    CElementReader reader(doc);
    VisitTaskRecord(reader, task);
    doc.GoRoot(true);
    return 0;
}
