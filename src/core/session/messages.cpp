#include "messages.h"

namespace servoprog {

std::string messageText(SessionMessage message) {
    switch (message) {
    case SessionMessage::AdapterNotReady:
        return "Error 01:Please check connect of module!";
    case SessionMessage::AdapterInitialised:
        return "Initial read parameter!";
    case SessionMessage::AdapterPlugIn:
        return "Adapter plug-in!";
    case SessionMessage::AdapterRemove:
        return "Adapter remove!";
    case SessionMessage::ServoPlugIn:
        return "Servo plug-in!";
    case SessionMessage::ServoRemove:
        return "Servo remove!";
    case SessionMessage::ReadIdentityFailed:
        return "Error 02:Please check connect of module!";
    case SessionMessage::ReadBlockFailed:
        return "Error 03:Can't read parameter!";
    case SessionMessage::ReadDone:
        return "Success read parameter!";
    case SessionMessage::WriteNoServo:
        return "Error 05:Please check connect or module";
    case SessionMessage::WriteCurrentUnread:
        return "Error 04:Can't read parameter!";
    case SessionMessage::WriteFailed:
        return "Error 06:Can't write parameter!";
    case SessionMessage::WriteDone:
        return "Success write parameter!";
    case SessionMessage::DefaultDone:
        return "Success to default!";
    case SessionMessage::DefaultRefused:
        return "Error! Can't set default!";
    case SessionMessage::DefaultReadBackDone:
        return "Verify: the factory settings were read back.";
    case SessionMessage::DefaultReadBackFailed:
        return "The servo's block could not be read back after DEFAULT: the editor still shows "
               "the settings from before. Press READ before the next WRITE.";
    case SessionMessage::VerifyDone:
        return "Verify: the servo holds the block as written.";
    case SessionMessage::VerifyReadBackFailed:
        return std::string(MessagePrefix::VerifyFailed) + " the block could not be read back.";
    }
    return std::string();
}

std::string verifyMismatchText(int differing, int total, int firstOffset) {
    return std::string(MessagePrefix::VerifyFailed) + " " + std::to_string(differing) + " of " +
           std::to_string(total) + " bytes differ from what was written, the first at offset " +
           std::to_string(firstOffset) + ".";
}

std::string adapterInfoText(const std::string& productName) {
    return "Info:" + productName;
}

std::string adapterInUseText(const std::string& path, const std::string& holderText,
                             bool waitsForIt) {
    return "Adapter at " + path + " " + holderText +
           (waitsForIt ? "; it is taken as soon as it is free." : ".");
}

} // namespace servoprog
