// What map objects need of their neighbours: the layer that holds them and
// the running log, as interfaces that the layers and the logging controller
// implement; the Properties dialog of one object and the owner of the
// objects' message boxes, through narrow hooks that later subsystems install
// (tests install fakes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cstring.h"

#include "platform/gdi/gdi.h"

class CLayer;
class CMapObject;
class CWnd;

// The layer that holds an object, as the objects see it (CLayer implements
// it; CMapObject::layer).
class CObjectLayer {
 public:
  // 0 binary log layer, 1 and 2 background layers, 3 further log kinds.
  virtual int GetTypeCode() const = 0;
  // The layer's file is a shapefile.
  virtual bool IsShapefile() const = 0;
  // The layer's channel-value table (".vsn").
  virtual const CString& GetVsnFileName() = 0;
  // The legend's colour of a value.
  virtual COLORREF GetLegendColour(double value) const = 0;
  // An object of the layer changed what its length, area or validity come
  // from (CMapObject::MeasuresChanged).
  virtual void NoteMeasures(const CMapObject* object) = 0;

 protected:
  ~CObjectLayer() = default;
};

// Whether a log is running: the logging controller (one at a time) is a
// CLogActivity, known here from its construction to its destruction.
class CLogActivity {
 public:
  CLogActivity(const CLogActivity&) = delete;
  CLogActivity& operator=(const CLogActivity&) = delete;
  virtual bool IsLogging() const = 0;

 protected:
  CLogActivity();
  ~CLogActivity();
};
// A logging controller exists and is not idle.
bool IsLogRunning();

// The object kinds that later subsystems add to the layers' factory (field
// polygons, as-applied swaths; CLayer::CreateObject): the field objects and
// the grid objects install theirs, tests may stand others in.
using ObjectKindFactory = std::function<CMapObject*(std::int32_t recordId)>;
void SetObjectKindFactory(int typeCode, ObjectKindFactory factory);
// The factory of the kind (empty for a kind that has none).
ObjectKindFactory GetObjectKindFactory(int typeCode);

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
