#pragma once

// Every module class; only the application variants know them all.
#include "LibArticleDatabase/Source/ArticleDatabase.h"
#include "LibAttendInterface/Source/Attend_Interface.h"
#include "LibConfiguration/Source/Configuration.h"
#include "LibControlBoard/Source/ControlBoardContainer.h"
#include "LibExitLogic/Source/ExitLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"
#include "LibLightCurtain/Source/LightCurtainContainer.h"
#include "LibLightTower/Source/LightTower.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibPayInterface/Source/Pay_Interface.h"
#include "LibScale/Source/ScaleContainer.h"
#include "LibService/Source/Service.h"
#include "LibSystemMonitor/Source/SystemMonitor.h"
#include "LibTestInterface/Source/TestInterface.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "LibWeightLogic/Source/WeightLogic.h"
