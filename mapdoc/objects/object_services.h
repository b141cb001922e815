// What map objects need of their neighbours, reached through narrow hooks so
// that the objects stand on their own: the owning layer's kind and files, the
// running log, the Properties dialog of one object and the owner of the
// objects' message boxes. Each neighbour installs its hook when it is built;
// tests install fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cstring.h"

class CLayer;
class CWnd;

// The owning layer, as the objects see it.
class CLayerQueries {
 public:
  virtual ~CLayerQueries() = default;
  // 0 binary log layer, 1 and 2 background layers, 3 further log kinds.
  virtual int GetKind(const CLayer& layer) const = 0;
  // The layer's file is a shapefile.
  virtual bool IsShapefile(const CLayer& layer) const = 0;
  // The layer's channel-value table (".vsn"); empty when it has none.
  virtual CString GetVsnFileName(const CLayer& layer) const = 0;
};
// Installs the queries (null removes them); returns the previous ones.
CLayerQueries* SetLayerQueries(CLayerQueries* queries);
// Kind 0, not a shapefile and no channel table while none are installed or
// the layer is null.
int GetLayerKind(const CLayer* layer);
bool IsShapefileLayer(const CLayer* layer);
CString GetLayerVsnFileName(const CLayer* layer);

// Whether a log is running (a logging controller exists and is not idle).
using LogRunningQuery = bool (*)();
LogRunningQuery SetLogRunningQuery(LogRunningQuery query);
bool IsLogRunning();

// The Properties dialog of one map object, with its attribute rows.
class CObjectPropertiesDlg {
 public:
  virtual ~CObjectPropertiesDlg() = default;
  // Adds a calculated row, or replaces the row with the same label.
  virtual void SetAttribute(const CString& label, const CString& value, int id) = 0;
  // Adds the rows of one record of another dBase table.
  virtual void LoadRecord(const CString& tablePath, int recordNumber) = 0;
  virtual int DoModal() = 0;
};
// Makes the dialog for (parent, layer or null, record id, flag).
using PropertiesDlgFactory =
    std::function<std::unique_ptr<CObjectPropertiesDlg>(CWnd* parent, CLayer* layer, std::int32_t recordId, int flag)>;
void SetPropertiesDlgFactory(PropertiesDlgFactory factory);
const PropertiesDlgFactory& GetPropertiesDlgFactory();
// Null while no factory is installed.
std::unique_ptr<CObjectPropertiesDlg> MakePropertiesDlg(CWnd* parent, CLayer* layer, std::int32_t recordId,
                                                        int flag);

// The owner of the objects' message boxes (the map canvas); null by default.
using MessageOwnerSource = CWnd* (*)();
MessageOwnerSource SetMessageOwnerSource(MessageOwnerSource source);
CWnd* GetMessageOwner();
