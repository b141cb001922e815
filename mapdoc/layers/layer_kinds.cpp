/*
 * Colours a prescription layer from its legend and gives a waypoint layer its starting options.
 */
#include "mapdoc/layers/layer_kinds.h"

#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "platform/window.h"

void CVrtLayer::ApplyStyles() {
  if (!GetAppSettings()->m_rateLogging.m_DefaultLegend) {
    // A failed load returns before the statistics and the colouring, so this call changes no
    // object.
    if (!m_legend.Load(u".\\VRADefLegend.lgd")) {
      MessageBoxW(GetMapCanvasWindow(), TranslateText(u"#10048839:Unable to open default legend file."),
                  TranslateText(u"#10048840:Legend"), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    CollectLegendStatistics();
    ApplyLegendColours();
    // Comes last, so that loading and colouring do not count as edits.
    m_legend.SetChanged(false);
    return;
  }
  CollectLegendStatistics();
  if (m_legend.GetKind() != kLegendFixed) m_legend.MakeAutoBreaks();
  ApplyLegendColours();
}

CWaypointLayer::CWaypointLayer(CWnd* owner) : CLayer(owner, kLayerWaypoint) {
  SetWaypointLayer(true);
  m_labelBackground = false;
}
