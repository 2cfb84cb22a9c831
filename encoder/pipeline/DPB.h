// Decoded picture buffer: NAL unit types, reference picture sets and lists, recycling of pictures.
#ifndef ZOLT_DPB_H
#define ZOLT_DPB_H

#include <list>

#include "common/base/common.h"
#include "common/base/TypeDef.h"

namespace zolt {

class FrameEncoder;
class TComPic;
class TComSlice;
class TEncCfg;

typedef std::list<TComPic*> PicList;

class DPB
{
public:

    // Holds pictures without owning them (the encoder top frees every picture it made).
    explicit DPB(TEncCfg* cfg);

    // Sets up the picture's POC-related slice fields, NAL unit type, reference set and lists
    // just before its frame encoder starts.
    void prepareEncode(TComPic* pic, FrameEncoder* frameEncoder);

    // Moves every picture that is neither referenced nor held by a frame encoder to freeList.
    void recycleUnreferenced(PicList& freeList);

    int      lastIDR;
    int      pocCRA;
    bool     bRefreshPending;
    TEncCfg* cfg;
    PicList  picList;
    int      maxRefL0;
    int      maxRefL1;

private:

    int m_maxCodedPoc;   // the latest picture in display order prepared so far
    int m_boundary;      // the anchor coded before the current mini-GOP's

    NalUnitType getNalUnitType(int poc, bool keyframe, bool isReferenced) const;
    void decodingRefreshMarking(int poc, NalUnitType nalType, TComPic* current);
    // maxPictures: sps_max_dec_pic_buffering_minus1, the most pictures a set may hold.
    void computeRPS(int poc, bool isRAP, TComPic* current, int maxPictures);
    void applyReferencePictureSet(TComSlice* slice, TComPic* current);
    void setRefPicLists(TComSlice* slice);
    void setSliceFlags(TComSlice* slice);
};

} // namespace zolt

#endif // ZOLT_DPB_H
