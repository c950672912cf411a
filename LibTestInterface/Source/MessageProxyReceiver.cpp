/*
 * Routes each command from the test client to the hook or observers it targets, and turns the
 * outcome into an ACK, NAK or connection close for the server. operator() logs the type and guards
 * dispatch. dispatch first tests the type against a fixed sequence of direct hook commands, then
 * against the observer table, then against the few remaining speaker and log-only types. Hook
 * commands answer NAK when their pointer is unset. Observer requests are broadcast to every
 * registered observer and then acknowledged. An unrecognised type closes the connection.
 */
#include <cstdint>
#include <functional>

#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"
#include "LibLightCurtain/Source/LightCurtainTestInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayControlInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibScale/Source/ScaleTestInterface.h"
#include "LibTestInterface/Source/MessageProxy.h"
#include "LibTestInterface/Source/TestHooks.h"
#include "LibTestInterface/Source/TestInterfaceHardwareStatus.h"
#include "LibWeightDatabase/Source/WeightDatabaseTestInterface.h"

namespace zarn {
namespace sco {
namespace test {

namespace {

typedef IoControllerServer::Receiver::Result Result;

// Every "Set weight" and "Set unstable" command targets this one scale id, so the client cannot
// choose another scale.
const char* const kControlScale = "ControlScale_1";

// Maps a hook's boolean success to ACK and its failure to NAK.
Result okOrNak(bool ok)
{
    return ok ? IoControllerServer::Receiver::RESULT_ACK : IoControllerServer::Receiver::RESULT_NAK;
}

// Takes the message so that each row can read its own parameters before calling the observer.
typedef std::function<void(const pos::XmlMessage&, TestInterfaceObserverInterface&)> ObserverCall;

// One table entry: the exact message type string and the call made on each observer.
struct ObserverRow
{
    const char* type;
    ObserverCall call;
};

// Requests passed to every observer; each observer reads its parameters anew.
const std::vector<ObserverRow>& observerRows()
{
    typedef const pos::XmlMessage& M;
    typedef TestInterfaceObserverInterface& O;
    // Built once on first use as a function-local static. A type that is also handled in
    // dispatch's earlier branches would never reach its row here, because those branches are
    // tested first.
    static const std::vector<ObserverRow> rows = {
        {"Sample Nir", [](M, O o) { o.nirSampleRequest(); }},
        {"Sample Vis", [](M, O o) { o.visSampleRequest(); }},
        {"Stop Spectro sampling", [](M, O o) { o.stopSpectroSamplingRequest(); }},
        {"Sample Spectro with belt run", [](M, O o) { o.spectrometerSampleRequestWithBeltRun(); }},
        {"Sample Line scanner with belt run",
         [](M m, O o) { o.lineScannerSampleRequestWithBeltRun(m.getStringParameter("sensor_id")); }},
        {"Sample Camera", [](M m, O o) { o.cameraSampleRequest(m.getStringParameter("sensor_id")); }},
        {"Sample Camera with belt run",
         [](M m, O o) { o.cameraSampleRequestWithBeltRun(m.getStringParameter("sensor_id")); }},
        {"Sample Light curtain with belt run",
         [](M m, O o) { o.lightCurtainSampleRequestWithBeltRun(m.getStringParameter("sensor_id")); }},
        {"Control belt",
         [](M m, O o) {
             // Reading run into a local makes it happen before the sensor_id read, because C++
             // leaves the evaluation order of function arguments unspecified.
             const bool run = m.getBoolParameter("run");
             o.beltControlRequest(m.getStringParameter("sensor_id"), run);
         }},
        {"Control all belts", [](M m, O o) { o.beltControlAllRequest(m.getBoolParameter("run")); }},
        {"Sample all with belt run", [](M, O o) { o.sampleAllRequest(); }},
        {"Move reference arm", [](M, O o) { o.moveReferenceArmRequest(); }},
        {"Move divider arm", [](M, O o) { o.moveDividerArmRequest(); }},
        {"Show timestamp pictures",
         [](M m, O o) { o.showTimestampPicturesRequest(m.getStringParameter("timestamp")); }},
        {"Get firmware versions", [](M, O o) { o.getFirmwareVersionsRequest(); }},
        {"Automatic calibration request", [](M, O o) { o.automaticCalibrationRequest(); }},
        {"Control light tower",
         [](M m, O o) {
             // optional_output is read before state, and the light tower state reaches the
             // observer as a raw int.
             const bool optionalOutput = m.getBoolParameter("optional_output");
             o.lightTowerControlRequest(m.getIntParameter("state"), optionalOutput);
         }},
        {"Start accepting currency", [](M, O o) { o.startAcceptingCurrencyRequest(); }},
        {"Stop accepting currency", [](M, O o) { o.stopAcceptingCurrencyRequest(); }},
        {"Unload currency",
         [](M m, O o) {
             // Parameters are read in this order but passed as money type, denomination, units and
             // unload type.
             const int unloadType = m.getIntParameter("unload_type");
             const int units = m.getIntParameter("number_of_units");
             const int denomination = m.getIntParameter("denomination");
             const int moneyType = m.getIntParameter("money_type");
             o.unloadCurrencyRequest(moneyType, denomination, units, unloadType);
         }},
        {"Administrator control request",
         [](M m, O o) {
             // The operation is read first, then passed second after the target.
             const int operation = m.getIntParameter("admin_control_operation");
             o.administratorControlRequest(m.getIntParameter("admin_control_target"), operation);
         }},
        {"Get internal inventory structure", [](M, O o) { o.getInternalInventoryStructureRequest(); }},
        {"Reset", [](M m, O o) { o.resetRequest(m.getOptionalStringParameter("sub_component_number", "")); }},
        {"Get version", [](M, O o) { o.versionRequest(); }},
    };
    return rows;
}

} // namespace

// The entry point the server calls for each message. Any exception from dispatch, or from anything
// it calls, is logged and answered by closing the connection instead of propagating into the
// server.
IoControllerServer::Receiver::Result MessageProxy::Receiver::operator()(const pos::XmlMessage& message)
{
    SCO_LOG("MessageProxy", TRACE) << "Received message on test interface. Type: " << message.getType();
    try
    {
        return dispatch(message);
    }
    catch (...)
    {
        SCO_LOG("MessageProxy", ERROR) << "Exception handling input";
        return RESULT_CLOSE_CONNECTION;
    }
}

IoControllerServer::Receiver::Result MessageProxy::Receiver::dispatch(const pos::XmlMessage& message)
{
    // As a nested class, the receiver can read the proxy's private hooks directly.
    MessageProxy& p = *m_proxy;
    const std::string& type = message.getType();

    // Branches are checked top to bottom and each one returns, so the first matching type wins.
    if (type == "Set weight")
    {
        // A missing hook answers NAK before any parameter is read.
        if (p.m_scaleTestInterface == nullptr)
            return RESULT_NAK;
        const int duration = message.getIntParameter("transition_duration");
        const int weight = message.getIntParameter("goal_weight");
        // The duration is converted to unsigned int here, while "Set unstable" passes its duration
        // as an int.
        return okOrNak(p.m_scaleTestInterface->setWeight(kControlScale, weight, static_cast<unsigned int>(duration)));
    }
    if (type == "Set unstable")
    {
        if (p.m_scaleTestInterface == nullptr)
            return RESULT_NAK;
        const int duration = message.getIntParameter("unstable_duration");
        const int peak = message.getIntParameter("peak_weight");
        return okOrNak(p.m_scaleTestInterface->setUnstable(kControlScale, peak, duration));
    }
    // Both types share the lc_id read; the type only chooses between simulating an enter and a
    // leave.
    if (type == "LC object enter" || type == "LC object leave")
    {
        if (p.m_lightCurtainTestInterface == nullptr)
            return RESULT_NAK;
        const int id = message.getIntParameter("lc_id");
        return okOrNak(type == "LC object enter" ? p.m_lightCurtainTestInterface->simulateObjectEnter(id)
                                                 : p.m_lightCurtainTestInterface->simulateObjectLeave(id));
    }
    if (type == "LC object details")
    {
        if (p.m_lightCurtainTestInterface == nullptr)
            return RESULT_NAK;
        const int minPos = message.getIntParameter("min_pos");
        const int id = message.getIntParameter("lc_id");
        // min_pos is narrowed to uint16_t, so values from 0 to 65535 pass unchanged, while 70000
        // would arrive as 4464.
        return okOrNak(p.m_lightCurtainTestInterface->setObjectDetails(id, static_cast<uint16_t>(minPos)));
    }
    if (type == "LC contour path")
    {
        if (p.m_lightCurtainTestInterface == nullptr)
            return RESULT_NAK;
        // The hook returns no result here, so this command always ACKs once the hook exists.
        p.m_lightCurtainTestInterface->setContourDataPath(message.getStringParameter("contour_path"));
        return RESULT_ACK;
    }
    if (type == "Set cam image" || type == "Set cam stream")
    {
        if (p.m_cameraModuleTestInterface == nullptr)
            return RESULT_NAK;
        const std::string path = message.getStringParameter("img_filepath");
        const std::string name = message.getStringParameter("cam_name");
        // Both types read the same path and name; image versus stream only selects the hook
        // method.
        if (type == "Set cam image")
            p.m_cameraModuleTestInterface->setCamImage(name, path);
        else
            p.m_cameraModuleTestInterface->setCamStreamImage(name, path);
        return RESULT_ACK;
    }
    if (type == "Cam connerror")
    {
        if (p.m_cameraModuleTestInterface == nullptr)
            return RESULT_NAK;
        // The bool is passed straight through as the camera's connection state.
        const bool connected = message.getBoolParameter("cam_connect");
        p.m_cameraModuleTestInterface->setCamConnection(message.getStringParameter("cam_name"), connected);
        return RESULT_ACK;
    }
    if (type == "Set lsc image")
    {
        if (p.m_lineScanCameraTestInterface == nullptr)
            return RESULT_NAK;
        const std::string path = message.getStringParameter("lsc_filepath");
        p.m_lineScanCameraTestInterface->setLscImage(message.getStringParameter("lsc_name"), path);
        return RESULT_ACK;
    }
    if (type == "NIR sample" || type == "VIS sample")
    {
        if (p.m_spectrometerTestInterface == nullptr)
            return RESULT_NAK;
        const bool notifyNow = message.getBoolParameter("notify_now");
        const std::string path = message.getStringParameter("sample_path");
        const bool isAir = message.getBoolParameter("is_air");
        const int depth = message.getIntParameter("depth");
        // Both sample types read the same four parameters and differ only in the hook method they
        // call.
        if (type == "NIR sample")
            p.m_spectrometerTestInterface->setNirSample(depth, isAir, path, notifyNow);
        else
            p.m_spectrometerTestInterface->setVisSample(depth, isAir, path, notifyNow);
        return RESULT_ACK;
    }
    if (type == "NIR white ref" || type == "VIS white ref" || type == "NIR dark ref" || type == "VIS dark ref")
    {
        if (p.m_spectrometerTestInterface == nullptr)
            return RESULT_NAK;
        const int timeout = message.getIntParameter("ref_timeout");
        const std::string path = message.getStringParameter("sample_path");
        const int depth = message.getIntParameter("depth");
        SpectrometerTestInterface& s = *p.m_spectrometerTestInterface;
        // The four reference types share timeout, path and depth. The final else handles "VIS dark
        // ref", the only type left after the outer check.
        if (type == "NIR white ref")
            s.setNirWhiteRef(depth, path, timeout);
        else if (type == "VIS white ref")
            s.setVisWhiteRef(depth, path, timeout);
        else if (type == "NIR dark ref")
            s.setNirDarkRef(depth, path, timeout);
        else
            s.setVisDarkRef(depth, path, timeout);
        return RESULT_ACK;
    }
    if (type == "Reader found barcode")
    {
        if (p.m_barcodeReaderTestInterface == nullptr)
            return RESULT_NAK;
        const std::string barcode = message.getStringParameter("barcode");
        p.m_barcodeReaderTestInterface->setFoundBarcode(message.getStringParameter("id"), barcode);
        return RESULT_ACK;
    }
    if (type == "Cash hw connection status")
    {
        if (p.m_payHWTestInterface == nullptr)
            return RESULT_NAK;
        // The connection status is passed on as a raw int.
        p.m_payHWTestInterface->setConnectionStatus(message.getIntParameter("connection_status"));
        return RESULT_ACK;
    }
    if (type == "Insert currency")
    {
        if (p.m_payHWTestInterface == nullptr)
            return RESULT_NAK;
        const int units = message.getIntParameter("number_of_units");
        const int moneyType = message.getIntParameter("money_type");
        const int denomination = message.getIntParameter("denomination");
        // Parameters reach the hook in the order denomination, money type, units.
        p.m_payHWTestInterface->insertCurrency(denomination, moneyType, units);
        return RESULT_ACK;
    }
    if (type == "Cash operation failure")
    {
        if (p.m_payHWTestInterface == nullptr)
            return RESULT_NAK;
        const std::string details = message.getStringParameter("failure_details");
        p.m_payHWTestInterface->setCashOperationFailure(message.getIntParameter("failure_id"), details);
        return RESULT_ACK;
    }
    if (type == "Set photo sensor state")
    {
        if (p.m_controlboardMKIITestInterface == nullptr)
            return RESULT_NAK;
        const bool activated = message.getBoolParameter("sensor_activated");
        const ControlBoardTypes::SensorIdType sensor =
            static_cast<ControlBoardTypes::SensorIdType>(message.getIntParameter("sensor_id"));
        // sensor_activated true becomes SS_on and false becomes SS_off; the sensor_id int is cast
        // straight to SensorIdType.
        const ControlBoardTypes::SensorStateType state = activated ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off;
        p.m_controlboardMKIITestInterface->setPhotoSensorState(sensor, state);
        return RESULT_ACK;
    }
    if (type == "Delete databases and restart")
    {
        if (p.m_payControlInterface == nullptr)
            return RESULT_NAK;
        // The whole message is relayed unchanged, and the ACK or NAK mirrors the relay result.
        return okOrNak(p.m_payControlInterface->relayMessage(message));
    }
    if (type == "Start test flow")
    {
        // Needs no null check, because m_hardwareStatus is a reference fixed at construction.
        p.m_hardwareStatus.startTestFlow();
        return RESULT_ACK;
    }
    if (type == "Trig weightdatabase")
    {
        // Unlike the other hooks, a missing weight database hook only produces a warning, and the
        // command is still acknowledged.
        if (p.m_weightDatabaseTestInterface == nullptr)
        {
            SCO_LOG("MessageProxy", WARNING) << "Weight database test interface is NULL";
            return RESULT_ACK;
        }
        const int selection = message.getIntParameter("selection_type");
        const std::string timestamp = message.getOptionalStringParameter("timestamp", "");
        // A selection_type of 1 starts database synchronisation and 2 starts the weight range
        // calculator. Any other value is logged and still ACKed, and the timestamp defaults to
        // empty when absent.
        if (selection == 1)
            p.m_weightDatabaseTestInterface->triggerDatabaseSynchronization(timestamp);
        else if (selection == 2)
            p.m_weightDatabaseTestInterface->triggerWeightRangeCalculator(timestamp);
        else
            SCO_LOG("MessageProxy", INFO) << "Unknown trigger type=" << selection;
        return RESULT_ACK;
    }
    // A linear scan of the observer table. A matching row is called for every observer, and the
    // request is still ACKed when no observers are registered.
    for (const ObserverRow& row : observerRows())
    {
        if (type == row.type)
        {
            // Only this request gets an extra INFO log before the broadcast.
            if (type == "Get internal inventory structure")
            {
                SCO_LOG("MessageProxy", INFO) << "Get internal inventory structure";
            }
            for (TestInterfaceObserverInterface* observer : p.m_observers)
            {
                row.call(message, *observer);
            }
            return RESULT_ACK;
        }
    }
    // Unlike the table rows, the command is read once here and logged, and the same value goes to
    // every observer.
    if (type == "Control speaker")
    {
        const int command = message.getIntParameter("command");
        SCO_LOG("MessageProxy", INFO) << "Control speaker request command: " << command;
        for (TestInterfaceObserverInterface* observer : p.m_observers)
        {
            observer->controlSpeakerRequest(command);
        }
        return RESULT_ACK;
    }
    // Only logged and acknowledged; no hook or observer is called.
    if (type == "Toggle service mode")
    {
        SCO_LOG("MessageProxy", DEBUG) << "Send toggle service mode signal";
        return RESULT_ACK;
    }
    // Any type not matched above makes the server close the connection.
    return RESULT_CLOSE_CONNECTION;
}

// Connection changes from the server are logged and passed to every observer in registration
// order.
void MessageProxy::Receiver::notifyConnection(bool connected)
{
    SCO_LOG("MessageProxy", INFO) << "Connection status: " << connected;
    for (TestInterfaceObserverInterface* observer : m_proxy->m_observers)
    {
        observer->notifyConnection(connected);
    }
}

} // namespace test
} // namespace sco
} // namespace zarn
