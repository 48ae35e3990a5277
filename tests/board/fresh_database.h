// A PostgreSQL database of one test's own, on the server pg_virtualenv
// started for the board.postgres test.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

// Makes the database anew, dropping what a killed run may have left of it.
inline void makeFreshDatabase(const std::string& database) {
    PGconn* admin = PQconnectdb("");
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PQclear(PQexec(admin, ("DROP DATABASE IF EXISTS " + database).c_str()));
    PGresult* made = PQexec(admin, ("CREATE DATABASE " + database).c_str());
    const ExecStatusType status = PQresultStatus(made);
    const std::string problem = PQerrorMessage(admin);
    PQclear(made);
    PQfinish(admin);
    ASSERT_EQ(status, PGRES_COMMAND_OK) << problem;
}
