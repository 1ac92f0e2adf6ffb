#pragma once
// The stages of a recording's record. Only the sync engine moves a record from one to the
// next; their text form belongs to the state file alone (Rec::toJson and Rec::fromJson).

namespace vorela {

enum class Stage {
    Card,        // still on the card only
    Pulling,     // being copied from the card
    Pulled,      // the audio is here, not yet with the cloud service
    Uploading,   // going up to the cloud service
    Processing,  // with the cloud service, which transcribes it
    Error,       // the cloud service turned it down; tried again from the audio
    Transcribed, // the transcript is here, the analysis is not done
    Analyzing,   // being cut into scenes and written up
    Done,        // everything is in the library
    // A stage no value above names (a state file from a later version). The record keeps
    // the stage's text and writes it back as it was read; no step of the engine takes it.
    Unknown,
};

} // namespace vorela
