/*
 * Appends one name per line to reslist_.txt, opened on first use; add holds the lock while opening
 * and writing, and endl flushes each entry.
 */
#include "Reslist.h"

reslist gReslist;

reslist::~reslist()
{
    delete m_pStream;
    m_pStream = nullptr;
}

void reslist::open()
{
    if (m_pStream)
        return;
    m_pStream = new std::ofstream("reslist_.txt", std::ios::out | std::ios::app);
    if (m_pStream->is_open())
        m_pStream->clear();
}

void reslist::add(const char* name, bool failed)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    open();
    if (failed)
        *m_pStream << "ERROR: ";
    *m_pStream << (name ? name : "(null)") << std::endl;
}
